// The measures of a canvas as the page draws it: each visible text with its
// box, size, weight, colour, what lies under it and whether its box cuts it,
// then the pairs of texts that overlap. It reads the page and moves only the
// window's scroll, which it puts back at the origin.
function (canevas) {
  const doc = canevas.ownerDocument;
  const vue = doc.defaultView;
  const TEXTE = 3;
  const pleins = (e) =>
    Array.from(e.childNodes).filter((n) => n.nodeType === TEXTE && n.textContent.trim() !== '');
  const cache = (s) => s.visibility === 'hidden' || s.display === 'none' || parseFloat(s.opacity) === 0;
  // The opacity the ancestors give, from the parent up to the canvas.
  const transparence = (e) => {
    let produit = 1;
    for (let p = e.parentElement; p; p = p.parentElement) {
      produit *= parseFloat(vue.getComputedStyle(p).opacity);
      if (p === canevas) break;
    }
    return produit;
  };
  const rectangle = (r) => [r.left, r.top, r.width, r.height];
  const IMAGES = ['IMG', 'svg', 'CANVAS', 'VIDEO'];
  // What lies under the text at the probe point: an image, else the first
  // background colour that hides what is below it.
  const dessous = (e, x, y) => {
    const pile = doc.elementsFromPoint(x, y);
    let i = pile.indexOf(e);
    if (i < 0) {
      pile.unshift(e);
      i = 0;
    }
    for (; i < pile.length; ++i) {
      const s = vue.getComputedStyle(pile[i]);
      const image = s.backgroundImage;
      if ((image !== 'none' && !image.startsWith('radial-gradient(rgba(0, 0, 0, 0)') && image.includes('url(')) ||
          IMAGES.includes(pile[i].tagName) ||
          (pile[i].classList.contains('veil') && image.includes('linear-gradient')))
        return { fond: null, image: true };
      const nombres = s.backgroundColor.match(/-?[\d.]+(?:e-?\d+)?/g) || [];
      if (nombres.length < 4 || parseFloat(nombres[3]) > 0.5) return { fond: s.backgroundColor, image: false };
    }
    return { fond: null, image: false };
  };

  const textes = [];
  const mesures = [];
  vue.scrollTo(0, 0);
  const cadre = rectangle(canevas.getBoundingClientRect());
  for (const e of canevas.querySelectorAll('*')) {
    const noeuds = pleins(e);
    if (noeuds.length === 0) continue;
    const s = vue.getComputedStyle(e);
    if (cache(s) || transparence(e) < 0.05) continue;
    const plage = doc.createRange();
    plage.setStartBefore(noeuds[0]);
    plage.setEndAfter(noeuds[noeuds.length - 1]);
    vue.scrollTo(0, 0);
    const r = plage.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    const cx = r.left + r.width / 2;
    const cy = r.top + r.height / 2;
    vue.scrollTo(Math.max(0, cx - vue.innerWidth / 2), Math.max(0, cy - vue.innerHeight / 2));
    const x = Math.min(Math.max(cx - vue.scrollX, 0), vue.innerWidth - 1);
    const y = Math.min(Math.max(cy - vue.scrollY, 0), vue.innerHeight - 1);
    const sous = dessous(e, x, y);
    const poids = parseInt(s.fontWeight, 10);
    textes.push(e);
    mesures.push({
      texte: Array.from(e.textContent.trim()).slice(0, 60).join(''),
      boite: rectangle(r),
      taille: parseFloat(s.fontSize),
      gras: poids >= 700,
      couleur: s.color,
      fond: sous.fond,
      image: sous.image,
      coupe: s.overflow !== 'visible' && e.scrollWidth > e.clientWidth + 2,
    });
  }

  const chevauchements = [];
  for (let i = 0; i < mesures.length; ++i) {
    for (let j = i + 1; j < mesures.length; ++j) {
      if (textes[i].contains(textes[j]) || textes[j].contains(textes[i])) continue;
      const [ax, ay, al, ah] = mesures[i].boite;
      const [bx, by, bl, bh] = mesures[j].boite;
      const l = Math.min(ax + al, bx + bl) - Math.max(ax, bx);
      const h = Math.min(ay + ah, by + bh) - Math.max(ay, by);
      if (l > 0 && h > 0 && l * h > 0.15 * Math.min(al * ah, bl * bh)) chevauchements.push([i, j]);
    }
  }
  vue.scrollTo(0, 0);
  return { canevas: cadre, textes: mesures, chevauchements };
}
