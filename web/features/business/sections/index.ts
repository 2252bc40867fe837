// One business's sections, drawn by the business page under its chooser.

export { BusinessSection, type BusinessSectionProps } from './business-section';
