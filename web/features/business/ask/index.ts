// The ask screen: one follow-up of a business and the client's answer to it.

export { AskScreen } from './ask-screen';
