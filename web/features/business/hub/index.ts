// One business's page: its sections, the welcome after connecting and the guidance box.

export { BusinessPage, type BusinessPageProps } from './business-page';
