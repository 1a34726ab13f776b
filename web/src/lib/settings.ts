import { PUBLIC_DOCUMENTATION_URL } from '$env/static/public';

// Fixed when the web application is built (see web/.env).
export const DOCUMENTATION_URL = PUBLIC_DOCUMENTATION_URL;
