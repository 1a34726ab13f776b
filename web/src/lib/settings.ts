import { PUBLIC_DOCUMENTATION_URL } from '$env/static/public';

// Fixed when the web application is built (see web/.env); without a setting
// the link opens the user guide that the application itself serves.
export const DOCUMENTATION_URL = PUBLIC_DOCUMENTATION_URL || '/guide';
