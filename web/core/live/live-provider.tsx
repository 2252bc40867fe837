// Keeps the signed-in client's data fresh: one live channel per service
// instance while the page is visible, their events turned into cache
// invalidations, and the outbox bound to the session and drained when the
// stream is ready or the page comes back.

import {
  createContext,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import {
  apiBase,
  clientCellPartition,
  rezurodStandardPartition,
  SESSION_HEADER,
  type ClientApi,
} from '../api';
import { outbox as applicationOutbox, sendClientQueuedCommand, type Outbox } from '../outbox';
import { useSession, type Session } from '../session';
import { SESSION_DENIAL_CODES, type LiveEvent } from './events';
import { LiveChannel, type LiveChannelState } from './live-channel';
import { resources, type ResourceCache } from '../resources';
import { isHomeKey, isTenantKey, staleKeys } from './stale-keys';
import { fetchStreamTransport, type StreamTransport } from './stream-transport';

export type LiveState = LiveChannelState;

export const ACCOUNT_DELETED_NOTICE = 'This account was deleted.';
export const SESSION_DENIED_NOTICE = 'You were signed out. Sign in again to continue.';

/** What the provider needs of the outbox. */
export type LiveOutbox = Pick<
  Outbox,
  'load' | 'setSession' | 'drain' | 'clearPartition' | 'clearTenant' | 'clearSession' | 'onSent'
>;

export interface LiveProviderProps {
  readonly children?: ReactNode;
  /** The seams; the application's instances by default. */
  readonly outbox?: LiveOutbox;
  readonly transport?: StreamTransport;
  readonly cache?: ResourceCache;
  /** The API base of a single-service session, ending in /v1. */
  readonly base?: string;
}

interface ChannelTarget {
  readonly url: string;
  readonly token: string;
  /** The outbox partition of this channel's identity, when known. */
  readonly partition: () => string | undefined;
}

const LiveContext = createContext<LiveState>('off');
const defaultTransport = fetchStreamTransport();

function pageVisible(): boolean {
  return typeof document === 'undefined' || document.visibilityState !== 'hidden';
}

function safePartition(compute: () => string): string | undefined {
  try {
    return compute();
  } catch {
    return undefined;
  }
}

function channelTargets(
  session: Session | null,
  base: string,
  standardPartition: () => string | undefined,
): ChannelTarget[] {
  if (session?.mode !== 'live') return [];
  const cells = session.cells ?? [];
  if (cells.length > 0) {
    return cells.map((cell) => ({
      url: `${cell.origin}/v1/client/stream`,
      token: cell.token,
      partition: () => safePartition(() => clientCellPartition(cell)),
    }));
  }
  return [
    {
      url: `${base}/client/stream`,
      token: session.token,
      partition: standardPartition,
    },
  ];
}

const noPartition = (): undefined => undefined;

export function LiveProvider({
  children,
  outbox = applicationOutbox,
  transport = defaultTransport,
  cache = resources,
  base = apiBase,
}: LiveProviderProps): ReactNode {
  const sessionValue = useSession();
  const { session, api, identityId } = sessionValue;
  const [state, setState] = useState<LiveState>('off');
  const signOutRef = useRef((notice: string) => sessionValue.signOut(notice));
  useEffect(() => {
    signOutRef.current = (notice) => sessionValue.signOut(notice);
  });

  // Sessions are compared by content: a provider that rebuilds an equal
  // session object must not reconnect every stream.
  const sessionShape =
    session === null ? '' : JSON.stringify([session.token, session.mode, session.cells ?? []]);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- keyed by content on purpose
  const stableSession = useMemo(() => session, [sessionShape]);

  const apiOrigin = api.origin;
  const standardPartition = useMemo(
    () =>
      identityId === ''
        ? undefined
        : safePartition(() => rezurodStandardPartition(identityId, apiOrigin)),
    [identityId, apiOrigin],
  );

  const standardPartitionRef = useRef(standardPartition);
  useEffect(() => {
    standardPartitionRef.current = standardPartition;
  });

  useEffect(() => {
    void outbox.load().catch(() => {
      // The outbox reports an unreadable store itself; the next use loads again.
    });
  }, [outbox]);

  // A send the service accepted makes the business's cached data stale.
  useEffect(
    () =>
      outbox.onSent((item) => {
        cache.invalidate(cache.knownKeys().filter((key) => isTenantKey(key, item.tenantId)));
      }),
    [outbox, cache],
  );

  // Outbox binding.
  useEffect(() => {
    let cancelled = false;
    if (stableSession?.mode !== 'live') {
      outbox.setSession('', null, noPartition, []);
      return;
    }
    const token = stableSession.token;
    const sender = (command: Parameters<ClientApi['command']>[0], key: string) =>
      sendClientQueuedCommand(api, command, key);
    const cells = stableSession.cells ?? [];
    if (cells.length > 0) {
      const partitions = cells.flatMap(
        (cell) => safePartition(() => clientCellPartition(cell)) ?? [],
      );
      const partitionForTenant = (tenantId: string): string | undefined =>
        api.partition?.(tenantId);
      // The cell API learns which cell serves which business from a home read.
      void api
        .home()
        .catch(() => undefined)
        .then(() => {
          if (cancelled) return;
          outbox.setSession(token, sender, partitionForTenant, partitions);
          void outbox.drain();
        });
    } else if (standardPartition !== undefined) {
      const partition = standardPartition;
      outbox.setSession(token, sender, () => partition, [partition]);
    } else {
      outbox.setSession(token, sender, noPartition, []);
    }
    return () => {
      cancelled = true;
    };
  }, [stableSession, api, standardPartition, outbox]);

  // Channels.
  useEffect(() => {
    // Only the session's content decides the channels, so that a new API
    // object for the same session does not reconnect them.
    const targets = channelTargets(stableSession, base, () => standardPartitionRef.current);
    if (targets.length === 0) {
      cache.setLive(false);
      return;
    }
    let active = true;
    let signingOut = false;
    const states: LiveChannelState[] = targets.map(() => 'off');

    const changed = (index: number, channelState: LiveChannelState): void => {
      if (!active) return;
      states[index] = channelState;
      const allLive = states.every((entry) => entry === 'live');
      cache.setLive(allLive);
      setState(allLive ? 'live' : channelState === 'live' ? 'connecting' : channelState);
    };

    const received = (target: ChannelTarget, event: LiveEvent): void => {
      if (!active) return;
      if (event.type === 'denied') {
        if (!SESSION_DENIAL_CODES.has(event.code) || signingOut) return;
        signingOut = true;
        const deleted = event.code === 'ACCOUNT_DELETED';
        if (deleted) {
          const partition = target.partition();
          if (partition === undefined) outbox.clearSession(target.token);
          else outbox.clearPartition(partition);
        }
        void signOutRef.current(deleted ? ACCOUNT_DELETED_NOTICE : SESSION_DENIED_NOTICE);
        return;
      }
      if (event.type === 'changed' && event.access === 'ended') {
        const { tenantId } = event;
        cache.drop(
          (key) => isHomeKey(key) || (tenantId !== undefined && isTenantKey(key, tenantId)),
        );
        if (tenantId !== undefined) outbox.clearTenant(tenantId);
      }
      cache.invalidate(staleKeys(event, cache.knownKeys()));
      if (event.type === 'ready') void outbox.drain();
    };

    const channels = targets.map(
      (target, index) =>
        new LiveChannel({
          url: target.url,
          headers: { [SESSION_HEADER]: target.token, Accept: 'text/event-stream' },
          transport,
          onState: (channelState) => {
            changed(index, channelState);
          },
          onEvent: (event) => {
            received(target, event);
          },
        }),
    );

    const show = (): void => {
      for (const channel of channels) channel.start();
      void outbox.drain();
    };
    const hide = (): void => {
      for (const channel of channels) channel.stop();
    };
    const onVisibility = (): void => {
      if (pageVisible()) show();
      else hide();
    };

    if (pageVisible()) show();
    if (typeof document !== 'undefined')
      document.addEventListener('visibilitychange', onVisibility);
    return () => {
      if (typeof document !== 'undefined')
        document.removeEventListener('visibilitychange', onVisibility);
      hide();
      active = false;
      cache.setLive(false);
      setState('off');
    };
  }, [stableSession, base, transport, cache, outbox]);

  return <LiveContext.Provider value={state}>{children}</LiveContext.Provider>;
}

/** The provider's state: "off", "connecting", "retrying", "live", "denied" or "unsupported". */
export function useLiveState(): LiveState {
  return useContext(LiveContext);
}

/** True while the live stream is trying to reconnect. */
export function useOffline(): boolean {
  return useContext(LiveContext) === 'retrying';
}
