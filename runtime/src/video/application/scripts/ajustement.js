// Fits the visual once its fonts are loaded, then leaves its measures in the
// page for the dump to carry: the headline and the big date shrink first, to
// 62 % of their size, then the secondary texts (the canvas's --k) down to about
// half, then the headline again, until nothing overflows. The marker carries
// the render's token, which no HTML written before it can know.
function (relever, jeton) {
  const deborde = (blocs, ajustes) =>
    blocs.some((b) => b.scrollHeight > b.clientHeight + 1) ||
    ajustes.some((e) => e.scrollWidth > e.clientWidth + 1);
  const taille = (e) => parseFloat(getComputedStyle(e).fontSize);

  const ajuster = (canevas) => {
    const ajustes = Array.from(canevas.querySelectorAll('[data-fit]'));
    const blocs = Array.from(canevas.querySelectorAll('.page, .mid, .text, .card'));
    const depart = ajustes.map(taille);
    let k = 1;
    for (let tour = 0; tour < 60 && deborde(blocs, ajustes); ++tour) {
      if (ajustes.every((e, i) => taille(e) <= 0.62 * depart[i]) && k > 0.5) {
        k *= 0.94;
        canevas.style.setProperty('--k', String(k));
      } else {
        for (const e of ajustes) e.style.fontSize = taille(e) * 0.94 + 'px';
      }
    }
  };

  document.fonts.ready.then(() => {
    const canevas = document.getElementById('orvalin-visuel');
    if (!canevas) return;
    ajuster(canevas);
    const mesures = relever(canevas);
    const balise = document.createElement('script');
    balise.setAttribute('type', 'application/json');
    balise.setAttribute('id', 'orvalin-mesures');
    balise.setAttribute('data-jeton', jeton);
    balise.textContent = JSON.stringify(mesures).replace(/</g, '\\u003c');
    document.body.appendChild(balise);
  });
}
