// The words of the client's safety lists that screens offer and show. Kept apart from the
// entry checks, which load only with the first safety read.

/** Why a message may be reported, in the order the report form offers them. */
export const CONTENT_REPORT_REASONS = [
  'harassment',
  'hate',
  'threat',
  'sexual_content',
  'other',
] as const;
export type ContentReportReason = (typeof CONTENT_REPORT_REASONS)[number];

export const SAFETY_REPORT_STATUSES = ['received', 'investigating', 'resolved'] as const;
export type SafetyReportStatus = (typeof SAFETY_REPORT_STATUSES)[number];
