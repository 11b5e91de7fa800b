export const compte = {};
