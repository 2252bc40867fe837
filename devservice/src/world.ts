// The sample world the service answers from, and one preview API object per
// person for the life of that world: the API object keeps the person's
// idempotency record and list cursors, so a repeated command or a second
// page must reach the same object.

import type { ClientApi } from '../../web/core/api/types';
import {
  PREVIEW_TENANTS,
  type StepUpCheck,
  addPreviewPerson,
  createPreviewApi,
  createPreviewWorld,
  findPreviewPerson,
  type PreviewPersonEntry,
  type PreviewWorld,
  type UploadResolver,
} from '../../web/core/preview';
import {
  bulkOriginalBytes,
  bulkOriginals,
  type BulkOriginal,
  type OriginalFile,
} from './originals';
import type { SignInAddress } from './sign-in';

export class SampleWorld {
  readonly #now: () => number;
  readonly #bulk: ReadonlyMap<string, BulkOriginal>;
  readonly #stepUpFor: ((person: string) => StepUpCheck) | undefined;
  readonly #uploads: UploadResolver | undefined;
  #world: PreviewWorld;
  #apis = new Map<string, ClientApi>();
  #public: ClientApi;

  /**
   * `bulkOriginalsMiB` adds that many mebibytes of large originals to Harbor & Pine's files;
   * `stepUpFor` gives each person's API object the check of decisions that need a one-time code;
   * `uploads` tells the world what the uploads an ask's answer names hold.
   */
  constructor(
    now: () => number,
    bulkOriginalsMiB = 0,
    stepUpFor?: (person: string) => StepUpCheck,
    uploads?: UploadResolver,
  ) {
    this.#now = now;
    this.#stepUpFor = stepUpFor;
    this.#uploads = uploads;
    this.#bulk = new Map(bulkOriginals(bulkOriginalsMiB).map((file) => [file.documentId, file]));
    this.#world = this.#fresh();
    this.#public = createPreviewApi('', this.#world);
  }

  /** Starts again from a fresh sample world; every API object of the old one is dropped. */
  reset(): void {
    this.#world = this.#fresh();
    this.#apis = new Map();
    this.#public = createPreviewApi('', this.#world);
  }

  /** The bytes of a bulk original, or undefined for any other document. */
  bulkOriginal(documentId: string): OriginalFile | undefined {
    const file = this.#bulk.get(documentId);
    return file === undefined
      ? undefined
      : { bytes: bulkOriginalBytes(file), contentType: 'application/octet-stream' };
  }

  #fresh(): PreviewWorld {
    const world = createPreviewWorld({ now: this.#now });
    if (this.#uploads !== undefined) world.uploads = this.#uploads;
    const tenantId = PREVIEW_TENANTS.homeServices;
    const business = world.businesses.get(tenantId);
    if (business === undefined) throw new Error('the sample world has no Harbor & Pine');
    const sharedAt = new Date(world.createdAt).toISOString();
    for (const file of this.#bulk.values()) {
      business.documents.push({
        tenantId,
        documentId: file.documentId,
        name: file.name,
        mime: 'application/octet-stream',
        category: 'Bulk',
        sharedAt,
        size: file.size,
      });
      business.documentContents.set(file.documentId, {
        content: `[SYNTHETIC] ${file.name}: made-up bytes for measuring exports.`,
        originalContentPath: `/client/t/${tenantId}/documents/${file.documentId}/original`,
        originalUnavailableReason: '',
      });
    }
    return world;
  }

  /** The API object of public reads and submissions (no person). */
  get publicApi(): ClientApi {
    return this.#public;
  }

  /** The API object that acts as a person, by their preview token. */
  apiOf(person: string): ClientApi {
    let api = this.#apis.get(person);
    if (api === undefined) {
      const stepUp = this.#stepUpFor?.(person);
      api = createPreviewApi(person, this.#world, stepUp === undefined ? {} : { stepUp });
      this.#apis.set(person, api);
    }
    return api;
  }

  /** The world itself, for the test controls that change it as a business would. */
  get current(): PreviewWorld {
    return this.#world;
  }

  /** The address a person signs in with (their e-mail, else their mobile number), if any. */
  signInAddressOf(person: string): string | undefined {
    const identity = this.#world.people.find((entry) => entry.token === person)?.identity;
    if (identity === undefined) return undefined;
    if (identity.email !== '') return identity.email.trim().toLowerCase();
    return identity.phone === '' ? undefined : identity.phone.replace(/[^+0-9]/g, '');
  }

  /** The total from which a business's estimate decisions need a one-time code, if it sets one. */
  stepUpThresholdCents(tenantId: string): number | undefined {
    return this.#world.businesses.get(tenantId)?.stepUpThresholdCents;
  }

  /** The person with this address, or a new person connected to nothing. */
  personFor(address: SignInAddress): PreviewPersonEntry {
    return (
      findPreviewPerson(this.#world, address.normal) ??
      addPreviewPerson(
        this.#world,
        address.channel === 'email' ? { email: address.normal } : { phone: address.normal },
      )
    );
  }
}
