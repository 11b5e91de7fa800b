export const entreprise = {};
