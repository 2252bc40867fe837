import { describe, expect, it } from 'vitest';
import { DesktopBridgeError, UpdateBlockedError, UpdateRelaunchError } from '../desktop';
import {
  downloadPageFailureMessage,
  updatePlatformOf,
  updaterErrorMessage,
  updaterRecovery,
  type UpdateRecovery,
} from './wording';

const sentences = {
  readOnlyMac:
    'Kilu is running from a read-only location. Install Kilu in Applications, open that copy, then check for updates. Your workspace is unchanged.',
  readOnlyOther:
    'Kilu is running from a read-only location. Download the installer, install Kilu in a writable folder, then open the installed copy and check for updates. Your workspace is unchanged.',
  permissionMac:
    'Kilu could not replace this app. Install Kilu in a writable Applications folder, then retry. Your workspace is unchanged.',
  permissionOther:
    'Kilu could not replace this app. Close other copies of Kilu, then run the installer for your account and open the installed copy. Your workspace is unchanged.',
  unpack:
    'Kilu could not unpack the update. The release may be damaged; your current app is unchanged.',
  verify: 'Kilu could not verify the update. Your current app is unchanged.',
  notSaved: 'Your changes could not be saved. Retry saving before updating.',
  relaunch: 'Update installed, but Kilu could not reopen. Reopen it manually.',
  other: 'The update could not be installed. Your current app is unchanged.',
};

const blocked = new UpdateBlockedError(
  'Finish or clear your open edits before updating. Nothing has been discarded.',
);

describe('updaterErrorMessage and updaterRecovery sort failures by their text', () => {
  // [what failed, Mac sentence, sentence elsewhere, recovery]
  const cases: [string, unknown, string, string, UpdateRecovery][] = [
    ['a guard refusal, unchanged', blocked, blocked.message, blocked.message, 'retry'],
    [
      'a guard refusal that mentions a read-only file system, still unchanged',
      new UpdateBlockedError('Read-only file system'),
      'Read-only file system',
      'Read-only file system',
      'retry',
    ],
    [
      '"Read-only file system" with a hyphen',
      new Error('rename failed: Read-only file system (os error 30)'),
      sentences.readOnlyMac,
      sentences.readOnlyOther,
      'installer',
    ],
    [
      '"read only file system" with a space',
      'read only file system',
      sentences.readOnlyMac,
      sentences.readOnlyOther,
      'installer',
    ],
    [
      '"os error 30" alone',
      { message: 'os error 30' },
      sentences.readOnlyMac,
      sentences.readOnlyOther,
      'installer',
    ],
    [
      'EROFS in capitals',
      'open: EROFS',
      sentences.readOnlyMac,
      sentences.readOnlyOther,
      'installer',
    ],
    [
      'erofs in lower case',
      'errno erofs',
      sentences.readOnlyMac,
      sentences.readOnlyOther,
      'installer',
    ],
    [
      'a native refusal naming a read-only file system',
      new DesktopBridgeError('native', 'Read-only file system'),
      sentences.readOnlyMac,
      sentences.readOnlyOther,
      'installer',
    ],
    [
      'permission denied',
      new Error('Permission denied (os error 13)'),
      sentences.permissionMac,
      sentences.permissionOther,
      'installer',
    ],
    [
      '"os error 13" alone',
      'os error 13',
      sentences.permissionMac,
      sentences.permissionOther,
      'installer',
    ],
    [
      'EACCES',
      { message: 'EACCES: rename' },
      sentences.permissionMac,
      sentences.permissionOther,
      'installer',
    ],
    ['unpack', 'failed to unpack archive', sentences.unpack, sentences.unpack, 'retry'],
    [
      'extract',
      new Error('could not extract the bundle'),
      sentences.unpack,
      sentences.unpack,
      'retry',
    ],
    ['signature', 'bad signature', sentences.verify, sentences.verify, 'retry'],
    ['verify', { message: 'failed to verify' }, sentences.verify, sentences.verify, 'retry'],
    ['verification', 'Verification failed', sentences.verify, sentences.verify, 'retry'],
    [
      'could not be saved',
      new Error('The draft could not be saved'),
      sentences.notSaved,
      sentences.notSaved,
      'retry',
    ],
    [
      'a relaunch failure',
      new UpdateRelaunchError(),
      sentences.relaunch,
      sentences.relaunch,
      'retry',
    ],
    ['anything else', new Error('HTTP 503'), sentences.other, sentences.other, 'retry'],
    [
      '"os error 300" is not "os error 30"',
      'os error 300',
      sentences.other,
      sentences.other,
      'retry',
    ],
    ['a word containing erofs is not EROFS', 'herofsky', sentences.other, sentences.other, 'retry'],
    [
      'an object whose message is not a string',
      { message: 30 },
      sentences.other,
      sentences.other,
      'retry',
    ],
    ['no value at all', undefined, sentences.other, sentences.other, 'retry'],
  ];

  it.each(cases)('%s', (_name, error, mac, other, recovery) => {
    expect(updaterErrorMessage(error)).toBe(mac);
    expect(updaterErrorMessage(error, 'mac')).toBe(mac);
    expect(updaterErrorMessage(error, 'other')).toBe(other);
    expect(updaterRecovery(error)).toBe(recovery);
  });

  it('takes the read-only rule before the permission rule, and both before the rest', () => {
    expect(updaterErrorMessage('Permission denied; Read-only file system; bad signature')).toBe(
      sentences.readOnlyMac,
    );
    expect(updaterErrorMessage('EACCES while verifying', 'other')).toBe(sentences.permissionOther);
  });
});

describe('the wording follows the platform the build was made for', () => {
  it.each([
    ['darwin-arm64', 'mac'],
    ['macos-x86_64', 'mac'],
    ['linux-x86_64', 'other'],
    ['windows-amd64', 'other'],
    ['web', 'other'],
  ] as const)('%s → %s', (tag, platform) => {
    expect(updatePlatformOf(tag)).toBe(platform);
  });

  it('names Applications on the Mac and a writable folder elsewhere when the download page fails', () => {
    expect(downloadPageFailureMessage('mac')).toBe(
      'The download page could not be opened. Visit www.kilu.test/apps/rezurod#get-rezurod, install Kilu Rezurod in Applications, then open that copy. Your saved work stays available.',
    );
    expect(downloadPageFailureMessage('other')).toBe(
      'The download page could not be opened. Visit www.kilu.test/apps/rezurod#get-rezurod, install Kilu Rezurod in a writable folder, then open that copy. Your saved work stays available.',
    );
  });
});
