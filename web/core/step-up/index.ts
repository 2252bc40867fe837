// The step-up confirmation of weighty decisions (estimates and findings) and
// the receipt a screen holds after it, for sending the same decision again.

export {
  RECEIPT_MARGIN_SECONDS,
  estimateReceiptKey,
  findingReceiptKey,
  holdStepUpReceipt,
  usableStepUpReceipt,
  type HeldStepUpReceipt,
} from './held-receipt';
export {
  ENTER_CODE,
  SEND_CODE,
  SEND_NEW_CODE,
  STEP_UP_HEADING,
  STEP_UP_INTRO,
  STEP_UP_UNREACHABLE,
  STEP_UP_UNSUPPORTED,
  StepUpConfirm,
  codeSentTo,
  stepUpProblem,
  type StepUpConfirmProps,
} from './step-up-confirm';
