// The form flow's own texts.

export const DEFAULT_SUBMIT_LABEL = 'Send request';
export const RESTORING_DRAFT = 'Restoring your saved answers';
export const RECHECK_DRAFT = 'Recheck saved draft';
export const NO_FILE_CONTROL =
  'Photos and files can’t be attached on this page yet. You can send this form without a file.';
export const RETRY_HINT = 'Retries the same submission; it won’t be duplicated';
export const DISPLAY_NOTE =
  'For your information. Opening this document records that it was viewed; it does not approve a quote or request an answer.';
export const INTERNAL_NOTE = 'This form is for the business only.';
export const FILLED_BY_BUSINESS = 'Filled by the business';
export const NOT_PROVIDED = 'Not provided';
export const NO_ANSWER = 'No answer';
export const CHOICE_GONE = 'Choice no longer available';
