// The learning a business shares with the client.

export { GUIDE_GONE, LEARNING_NOT_AVAILABLE, LearningScreen, NO_GUIDES } from './learning-screen';
