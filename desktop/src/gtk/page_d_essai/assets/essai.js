// Stand-in page until the interface is built: it proves the bridge both ways.
const coquille = window.__ORVALIN__;
window.essai = { reponses: [], evenements: [], erreurs: [] };
const pret = coquille.ecouter("essai://bonjour", (e) => {
  window.essai.evenements.push(e.payload);
  document.getElementById("etat").textContent = "Événement reçu";
});
const reponse = coquille
  .invoquer("maj_etat")
  .then((r) => window.essai.reponses.push({ maj_etat: r }))
  .catch((e) => window.essai.erreurs.push(String(e && e.message ? e.message : e)));
const refus = coquille
  .invoquer("rapporter_mesure", {})
  .then(() => window.essai.reponses.push({ rapporter_mesure: "accepté" }))
  .catch((e) => window.essai.erreurs.push(String(e && e.message ? e.message : e)));
Promise.all([pret, reponse, refus]).then(() => {
  window.essai.pret = true;
  document.getElementById("etat").textContent = "Pont prêt";
});
