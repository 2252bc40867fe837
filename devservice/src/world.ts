// The sample world the service answers from, and one preview API object per
// person for the life of that world: the API object keeps the person's
// idempotency record and list cursors, so a repeated command or a second
// page must reach the same object.

import type { ClientApi } from '../../web/core/api/types';
import {
  addPreviewPerson,
  createPreviewApi,
  createPreviewWorld,
  findPreviewPerson,
  type PreviewPersonEntry,
  type PreviewWorld,
} from '../../web/core/preview';
import type { SignInAddress } from './sign-in';

export class SampleWorld {
  readonly #now: () => number;
  #world: PreviewWorld;
  #apis = new Map<string, ClientApi>();
  #public: ClientApi;

  constructor(now: () => number) {
    this.#now = now;
    this.#world = createPreviewWorld({ now });
    this.#public = createPreviewApi('', this.#world);
  }

  /** Starts again from a fresh sample world; every API object of the old one is dropped. */
  reset(): void {
    this.#world = createPreviewWorld({ now: this.#now });
    this.#apis = new Map();
    this.#public = createPreviewApi('', this.#world);
  }

  /** The API object of public reads and submissions (no person). */
  get publicApi(): ClientApi {
    return this.#public;
  }

  /** The API object that acts as a person, by their preview token. */
  apiOf(person: string): ClientApi {
    let api = this.#apis.get(person);
    if (api === undefined) {
      api = createPreviewApi(person, this.#world);
      this.#apis.set(person, api);
    }
    return api;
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
