import type { ClientApi } from '../../../core/api';
import type { BusinessSkin, HomeItem } from '../../../core/business';

export interface BusinessSectionProps {
  /** The section's block ("document", "message", …), one of the connection's visible blocks. */
  readonly block: string;
  readonly tenantId: string;
  readonly api: ClientApi;
  readonly token: string;
  /** The access witness; the page keys the section by it, so a changed grant starts it afresh. */
  readonly witness: string;
  readonly skin: BusinessSkin;
  /** This business's home items. */
  readonly items: readonly HomeItem[];
  readonly hasMessages: boolean;
  readonly hasEstimates: boolean;
}

// Drawn by the section seam that the business page's sections plug into.
export function BusinessSection({ block }: BusinessSectionProps) {
  return block === '' ? null : null;
}
