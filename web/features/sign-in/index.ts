// The sign-in screens: the screen at "/" and the return point after a sign-in
// with an outside account.

export { SignInScreen, type SignInScreenProps } from './sign-in-screen';
export { ReturnScreen, type ReturnScreenProps } from './return-screen';
