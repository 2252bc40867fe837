// What the routes act on: the sample world, sign-in codes, sessions and the
// open event streams, with the few steps that touch more than one of them.

import type { ClientIdentity } from '../../web/core/api/types';
import { PREVIEW_TEAM_SEES_AFTER_MS, type DecisionStepUp } from '../../web/core/preview';
import { checkoutUrl, type CheckoutHosts } from './checkout';
import { Refusal } from './http';
import { Sessions, type Session } from './sessions';
import { SignInCodes, signInAddress, type SignInChannel } from './sign-in';
import { StepUps, maskedDestination, type StepUpBinding } from './step-up';
import { EventStreams } from './stream';
import { UploadStore } from './uploads';
import { SampleWorld } from './world';

/** How long after a change the sample businesses have reacted to it (a join approved, an ask seen). */
const FOLLOW_UP_MS = PREVIEW_TEAM_SEES_AFTER_MS + 1_000;

export interface CoreOptions {
  readonly now: () => number;
  readonly log: (line: string) => void;
  readonly heartbeatMs: number;
  /** Mebibytes of large made-up originals added to the sample files, for measuring exports. */
  readonly bulkOriginalsMiB?: number;
  /** The billing providers' hosted-invoice hosts that checkout links point at. */
  readonly checkoutHosts: CheckoutHosts;
}

export class ServiceCore {
  readonly log: (line: string) => void;
  readonly world: SampleWorld;
  readonly sessions = new Sessions();
  readonly codes: SignInCodes;
  readonly stepUps: StepUps;
  readonly streams: EventStreams;
  /** Uploaded files, in a temporary folder of this run. */
  readonly uploads: UploadStore;
  readonly #checkoutHosts: CheckoutHosts;
  readonly #followUps = new Set<NodeJS.Timeout>();
  /** Per idempotency key, the distinct results the service applied under it. */
  readonly #applied = new Map<string, Set<string>>();

  constructor(options: CoreOptions) {
    this.log = options.log;
    this.#checkoutHosts = options.checkoutHosts;
    this.stepUps = new StepUps(options.now);
    this.uploads = new UploadStore(options.now);
    const stepUp = (person: string) => (decision: DecisionStepUp) => {
      const problem = this.stepUps.check({ person, ...decision }, decision.stepUpReceipt);
      if (problem === undefined) return undefined;
      return {
        code: 'STEP_UP_REQUIRED',
        message:
          problem === 'missing'
            ? "Decisions of this size need a one-time code. Confirm it's you to continue."
            : problem === 'expired'
              ? "Your confirmation has expired. Confirm it's you again."
              : "This confirmation is for another decision or revision. Confirm it's you again.",
      };
    };
    this.world = new SampleWorld(options.now, options.bulkOriginalsMiB, stepUp, this.uploads);
    this.codes = new SignInCodes(options.now);
    this.streams = new EventStreams(options.heartbeatMs);
  }

  /** Sends a new code for the address; the console stands in for the e-mail or text message. */
  startSignIn(text: string): { channel: SignInChannel } {
    const address = signInAddress(text);
    const code = this.codes.issue(address);
    const by = address.channel === 'email' ? 'email' : 'text message';
    this.log(`sign-in code for ${address.normal} (${by}): ${code}`);
    return { channel: address.channel };
  }

  /** Exchanges a code for a new client token of the address's person (a new person if none). */
  completeSignIn(text: string, code: string): { token: string; identity: ClientIdentity } {
    const address = signInAddress(text);
    this.codes.redeem(address, code);
    const person = this.world.personFor(address);
    return { token: this.sessions.open(person.token), identity: person.identity };
  }

  /**
   * Sends a step-up code for a decision to the person's sign-in address; the console stands in
   * for the e-mail or text message, as it does for sign-in codes.
   */
  startStepUp(binding: StepUpBinding): { verificationId: string; destination: string } {
    const address = this.world.signInAddressOf(binding.person);
    if (address === undefined)
      throw new Refusal(409, 'STEP_UP_UNAVAILABLE', 'There is no address to send a code to.');
    const destination = maskedDestination(address);
    const { verificationId, code } = this.stepUps.start(binding);
    this.log(`step-up code for ${address} (${destination}): ${code}`);
    return { verificationId, destination };
  }

  /**
   * A hosted checkout link for an invoice the person was just allowed to pay: on the invoice's
   * provider's host, as that provider's links are.
   */
  checkoutUrlFor(tenantId: string, invoiceId: string): string {
    const business = this.world.current.businesses.get(tenantId);
    const invoice = [...(business?.invoices ?? []), ...(business?.staged_invoices ?? [])].find(
      (entry) => entry.invoiceId === invoiceId,
    );
    if (invoice === undefined) throw new Refusal(404, 'NOT_FOUND', 'This invoice is unavailable.');
    return checkoutUrl(this.#checkoutHosts, invoice.provider);
  }

  signOut(session: Session): void {
    this.sessions.end(session);
    this.streams.deny({ session: session.id }, 'SESSION_REQUIRED');
  }

  signOutEverywhere(person: string): void {
    this.sessions.endPerson(person);
    this.streams.deny({ person }, 'SESSION_REQUIRED');
  }

  accountDeleted(person: string): void {
    this.sessions.endPerson(person, 'ACCOUNT_DELETED');
    this.streams.deny({ person }, 'ACCOUNT_DELETED');
  }

  /**
   * Tells the person's streams that a business (or, without one, their
   * account) changed. A change through a command is told once more after the
   * sample businesses' reaction time, when a request to connect has been
   * approved or a submission seen, so that a client whose stream is live
   * (and which therefore does not poll) still shows it.
   */
  changed(
    person: string,
    change: { readonly tenantId?: string; readonly access?: 'ended' },
    followUp: boolean,
  ): void {
    this.streams.changed(person, change);
    if (!followUp || change.tenantId === undefined) return;
    const tenantId = change.tenantId;
    const timer = setTimeout(() => {
      this.#followUps.delete(timer);
      this.streams.changed(person, { tenantId });
    }, FOLLOW_UP_MS);
    timer.unref();
    this.#followUps.add(timer);
  }

  #cancelFollowUps(): void {
    for (const timer of this.#followUps) clearTimeout(timer);
    this.#followUps.clear();
  }

  /**
   * Notes a command the sample world accepted. A repeated key answers the
   * first result again (the same target), so only a new target under a key
   * counts as another application.
   */
  recordApplication(key: string, targetId: string | undefined): void {
    const targets = this.#applied.get(key) ?? new Set<string>();
    targets.add(targetId ?? '');
    this.#applied.set(key, targets);
  }

  /** How many times a command under this key was applied in this world. */
  applications(key: string): number {
    return this.#applied.get(key)?.size ?? 0;
  }

  /** A fresh world: every session ends, every code and pending notice is dropped. */
  reset(): void {
    this.#applied.clear();
    this.#cancelFollowUps();
    this.streams.deny({}, 'SESSION_REQUIRED');
    this.sessions.clear();
    this.codes.clear();
    this.stepUps.clear();
    this.uploads.reset();
    this.world.reset();
  }

  close(): void {
    this.#cancelFollowUps();
    this.streams.endAll();
    this.uploads.close();
  }
}
