// The document screen: one shared document, read-only, with its original.

export { DocumentScreen, documentScreenPath } from './document-screen';
export { OriginalView, type OriginalViewProps } from './original-view';
