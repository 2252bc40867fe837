import type { AskKindProps, AskKindView } from './kind';

// eslint-disable-next-line @typescript-eslint/no-unused-vars
export function useUploadAsk(_props: AskKindProps): AskKindView {
  return { body: null };
}
