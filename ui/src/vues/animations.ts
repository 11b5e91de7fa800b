// The motion library's animation features: fetched once the first screen is
// up, so the first paint never waits for them.
export { domAnimation as default } from 'framer-motion';
