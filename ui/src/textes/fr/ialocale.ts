export const ialocale = {};
