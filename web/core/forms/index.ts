// Forms shared by request forms, form asks and public forms.
//
// The model: `readForm` checks a form read from the service; `validateAnswer`,
// `normalizeAnswer` and `answerHint` give each kind of answer its check, its
// sent form and its hint; `validateRespondent` checks who sends a public form;
// `collectAnswers` gives what a filled form sends.
//
// The flow: `useFormFlow(options)` answers `{ body, footer }`. The screen draws
// the body inside its frame and puts the footer (the navigation and send
// buttons) in the frame's footer; `footer` is undefined when there is nothing
// to press (display and internal forms, or while a saved draft is restored).
// When the client sends, `onSubmit` receives the checked, normalised answers
// (and the respondent of a public form) once; the screen sends them and passes
// back `sending`, `submitError`, `reviewLocked` and `disabledReason`. With
// `recovery` (a descriptor from `formDraftRecovery`) the answers are kept in
// the protected drafts journal; a change of `draftScope` starts the flow over.
//
// The pinned attempt: `usePinnedAttempt` sends a choice (a picked time, a time request) so that
// from the moment its key is recorded until its answer settles, the choice is frozen and sending
// again repeats the same command.
//
// The pinned send: `usePinnedSend` sends a form's answers so that a send whose
// outcome is unknown is only ever repeated with the same answers under the
// same key; `useRequestCommand` makes the one command hook a screen shares
// between its pinned send and the earlier form request panel.

export {
  ANSWER_REQUIRED,
  CHOICE_MESSAGE,
  CURRENCY_MESSAGE,
  DATE_MESSAGE,
  EMAIL_MESSAGE,
  EXAMPLE_EMAIL,
  FILE_MESSAGE,
  FORM_UNREADABLE_CODE,
  FORM_UNREADABLE_MESSAGE,
  FormShapeError,
  LIMITS,
  NUMBER_MESSAGE,
  PHONE_MESSAGE,
  RESPONDENT_CONTACT_REQUIRED,
  RESPONDENT_NAME_REQUIRED,
  answerHint,
  collectAnswers,
  contextFieldOf,
  currentValue,
  isEditable,
  isEmail,
  isPhone,
  isRequired,
  normalizeAnswer,
  normalizeRespondent,
  optionsOf,
  readForm,
  respondentNameTooLong,
  tooLongMessage,
  validateAnswer,
  validateRespondent,
  type Answer,
  type CollectedAnswers,
  type ContextField,
  type ContextOption,
  type Form,
  type FormContext,
  type FormDraft,
  type FormPurpose,
  type Question,
  type QuestionKind,
  type Respondent,
  type RespondentErrors,
} from './model';
export {
  NO_ELIGIBLE_RECORDS,
  NO_MATCHING_OPTIONS,
  OPTION_SEARCH_ABOVE,
  OPTIONS_PER_PAGE,
  SELECTED_KEPT_ABOVE,
  choiceRowStyle,
} from './choice-options';
export {
  CHOICE_GONE,
  DEFAULT_SUBMIT_LABEL,
  DISPLAY_NOTE,
  FILLED_BY_BUSINESS,
  INTERNAL_NOTE,
  NO_ANSWER,
  NO_FILE_CONTROL,
  NOT_PROVIDED,
  RECHECK_DRAFT,
  RESTORING_DRAFT,
  RETRY_HINT,
} from './flow-texts';
export {
  useFormFlow,
  type FileQuestionContent,
  type FormFlow,
  type FormFlowOptions,
  type FormSubmission,
} from './form-flow';
export {
  FORM_CHANGED_WHILE_PINNED,
  KEEP_ORIGINAL_ANSWERS,
  REFRESH_TO_SEND,
  REQUEST_PREFIX,
  requestFormBinding,
  requestIntentContext,
  usePinnedSend,
  useFormCommand,
  useRequestCommand,
  type FormSendCommand,
  type PinnedSend,
  type PinnedSendOptions,
  type RequestAnswer,
  type RequestFormVersion,
  type RequestGrant,
  type RequestTarget,
} from './pinned-send';
export { usePinnedAttempt, type PinnedAttempt } from './pinned-attempt';
export { ChoiceOptions, type ChoiceOptionsProps } from './choice-options';
