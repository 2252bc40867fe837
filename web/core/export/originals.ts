// "Download records and original files": the data export together with the
// original of every shared document and display form, in one ZIP archive with
// a manifest of each original's business, record, length and SHA-256. The
// archive is written only while the same person keeps the same access; an
// original that cannot be fetched stops the export, so the archive never
// silently lacks a file it names.

import { ApiError, isRecord, type ClientApi } from '../api';
import { sha256Hex } from '../desktop';
import { readHome, currentStep, ensureCurrent, type ClientExport } from './collect';
import type { ExportStillCurrent } from './collect';
import { originalEntryName } from './names';
import { portableZip, type ExportSink } from './zip';

export const ORIGINALS_FORMAT = 'kilu-client-originals-v1';
export const OTHER_SIGN_IN = 'The export belongs to another sign-in. Restart it.';
export const ACCESS_FINGERPRINT_CHANGED = 'Your business access changed. Restart the export.';
export const ORIGINAL_MISMATCH = 'The original did not match the requested file.';
export const FORM_CHANGED = 'The shared form changed. Restart the export.';
export const NO_ORIGINAL_REASON = 'This business has not made an original available.';
export const README_TEXT =
  'records.json contains the records visible at export. originals-manifest.json maps unchanged original files to their businesses and records, with byte lengths and SHA-256 hashes, and names any unavailable originals. This exported snapshot cannot be remotely recalled. Confirm current drawings and approvals before relying on them.\n';

export interface ManifestFile {
  readonly tenantId: string;
  readonly sourceId: string;
  readonly path: string;
  readonly name: string;
  readonly mime: string;
  readonly byteLength: number;
  readonly sha256: string;
}

export interface ManifestUnavailable {
  readonly tenantId: string;
  readonly sourceId: string;
  readonly name: string;
  readonly reason: string;
}

export interface OriginalsCount {
  readonly files: number;
  readonly unavailable: number;
}

/** One original to include: where it comes from and how the business describes it. */
interface OriginalSource {
  readonly tenantId: string;
  readonly sourceId: string;
  readonly name: string;
  readonly mime: string;
  readonly path: string;
  readonly unavailableReason: string;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/**
 * Who the client is and what each business lets them see, as one comparable text: the
 * identity, then per connection its tenant, grant, capability version, scopes and blocks.
 */
function accessFingerprint(home: Awaited<ReturnType<typeof readHome>>): string {
  const connections = home.connections
    .map((connection) =>
      JSON.stringify([
        connection.tenantId,
        connection.grantId,
        connection.capabilityVersion,
        [...connection.scopes].sort(),
        [...connection.blocks].sort(),
      ]),
    )
    .sort();
  return JSON.stringify([home.identity.id, connections]);
}

const stop = (message: string): Error => new ApiError('conflict', message, 409);

async function documentSource(
  api: ClientApi,
  tenantId: string,
  documentId: string,
  stillCurrent: ExportStillCurrent,
): Promise<OriginalSource> {
  const content = await currentStep(stillCurrent, () => api.documentContent(tenantId, documentId));
  if (content.tenantId !== tenantId || content.documentId !== documentId) {
    throw stop(ORIGINAL_MISMATCH);
  }
  return {
    tenantId,
    sourceId: documentId,
    name: content.name,
    mime: content.mime,
    path: content.originalContentPath,
    unavailableReason: content.originalUnavailableReason,
  };
}

async function displayFormSource(
  api: ClientApi,
  tenantId: string,
  ask: Readonly<Record<string, unknown>>,
  stillCurrent: ExportStillCurrent,
): Promise<OriginalSource> {
  const assignmentId = text(ask.assignmentId);
  const form = await currentStep(stillCurrent, () => api.assignmentForm(tenantId, assignmentId));
  if (form.assignmentId !== assignmentId || form.assignmentVersion !== ask.version) {
    throw stop(FORM_CHANGED);
  }
  const shown = isRecord(form.displayDocument) ? form.displayDocument : {};
  return {
    tenantId,
    sourceId: assignmentId,
    name: text(shown.name) === '' ? text(ask.title) : text(shown.name),
    mime: text(shown.mime),
    path: text(shown.originalContentPath),
    unavailableReason: text(shown.unavailableReason),
  };
}

/**
 * Writes the archive of `exported` into `sink`: each original under "originals/", then
 * records.json, originals-manifest.json and README.txt, and the end of the archive. Any error
 * stops it before the archive ends, so an incomplete archive is never finished.
 */
export async function streamOriginalExport(
  api: ClientApi,
  exported: ClientExport,
  sink: ExportSink,
  stillCurrent: ExportStillCurrent,
): Promise<OriginalsCount> {
  const zip = portableZip(sink);
  const encoder = new TextEncoder();

  const before = await readHome(api, stillCurrent);
  if (before.identity.id !== exported.you.id) throw stop(OTHER_SIGN_IN);
  const fingerprint = accessFingerprint(before);

  const files: ManifestFile[] = [];
  const unavailable: ManifestUnavailable[] = [];
  const include = async (source: OriginalSource): Promise<void> => {
    if (source.path === '') {
      unavailable.push({
        tenantId: source.tenantId,
        sourceId: source.sourceId,
        name: source.name,
        reason: source.unavailableReason === '' ? NO_ORIGINAL_REASON : source.unavailableReason,
      });
      return;
    }
    const bytes = await currentStep(stillCurrent, () => api.originalBytes(source.path));
    const sha256 = await currentStep(stillCurrent, () => sha256Hex(bytes));
    const path = originalEntryName(files.length + 1, source.name);
    zip.add(path, bytes);
    files.push({
      tenantId: source.tenantId,
      sourceId: source.sourceId,
      path,
      name: source.name,
      mime: source.mime,
      byteLength: bytes.byteLength,
      sha256,
    });
  };

  for (const business of exported.businesses) {
    for (const document of business.documents) {
      await include(
        await documentSource(api, business.tenantId, text(document.documentId), stillCurrent),
      );
    }
    for (const ask of business.asks) {
      if (ask.kind !== 'form' || ask.formPurpose !== 'display') continue;
      await include(await displayFormSource(api, business.tenantId, ask, stillCurrent));
    }
  }

  const after = await readHome(api, stillCurrent);
  if (after.identity.id !== exported.you.id || accessFingerprint(after) !== fingerprint) {
    throw stop(ACCESS_FINGERPRINT_CHANGED);
  }

  ensureCurrent(stillCurrent);
  zip.add('records.json', encoder.encode(JSON.stringify(exported, null, 2)));
  const manifest = { format: ORIGINALS_FORMAT, files, unavailable };
  zip.add('originals-manifest.json', encoder.encode(JSON.stringify(manifest, null, 2)));
  zip.add('README.txt', encoder.encode(README_TEXT));
  zip.end();
  return { files: files.length, unavailable: unavailable.length };
}
