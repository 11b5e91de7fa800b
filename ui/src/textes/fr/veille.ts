export const veille = {};
