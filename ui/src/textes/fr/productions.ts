export const productions = {
  introuvable: 'introuvable (déplacé ou effacé)',
};
