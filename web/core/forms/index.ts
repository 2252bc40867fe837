// The form model shared by request forms, form asks and public forms: the
// form read from the service, the checks and normal form of every answer,
// and what a filled form sends.

export * from './model';
