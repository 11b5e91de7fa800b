export const equipe = {};
