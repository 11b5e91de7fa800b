// The rig's stand-in for the runtime front's layouts: it runs the real
// runtime (ORVALIN_RUNTIME_REEL) with the same arguments and relays every
// line both ways, except `manage_layouts` and `preview_style`, which it
// answers itself with the contract's `layouts` and `style_preview` events,
// and `settings`, to which it adds the templates. Pictures (thumbnails,
// preview pages, a PDF's first page) come from the scenario's own file
// (ORVALIN_IMAGES_DE_MISES_EN_PAGE), read again at each answer.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { createInterface } from 'node:readline';

const reel = spawn(process.env.ORVALIN_RUNTIME_REEL, process.argv.slice(2), { stdio: ['pipe', 'pipe', 'inherit'] });
reel.on('exit', (code, signal) => process.exit(code ?? (signal ? 1 : 0)));
process.on('SIGTERM', () => reel.kill('SIGTERM'));

const images = () => JSON.parse(readFileSync(process.env.ORVALIN_IMAGES_DE_MISES_EN_PAGE, 'utf8'));
const ecrire = (evenement) => process.stdout.write(JSON.stringify(evenement) + '\n');
let seq = 1_000_000;

/** The templates as `settings` carries them, and their layouts. */
const MODELES = [
  { id: 'sobre', name: 'Sobre', description: 'Lignes nettes et blanc généreux. Pour les offres et les rapports.', colors: ['#17375E', '#E8EEF5'] },
  { id: 'chantier', name: 'Chantier', description: 'Un bandeau franc et la photo du chantier. Pour les comptes rendus de chantier.', colors: ['#0B6E69', '#E3F1EF'] },
  { id: 'atelier', name: 'Atelier', description: 'Chaleureux, des encadrés doux. Pour les présentations aux clients.', colors: ['#7A1F2B', '#F6E9EA'] },
];
const COULEUR_DU_LOGO = '#C8102E';

const etat = {
  defaut: 'modele:sobre',
  miennes: [],
  suivant: 1,
};

const couleurDe = (style) => style.couleur ?? MODELES.find((m) => m.id === style.modele)?.colors[0] ?? MODELES[0].colors[0];
const vignette = (style) => images().couvertures[couleurDe(style)] ?? images().couvertures[MODELES[0].colors[0]];

function dispositions() {
  const modeles = MODELES.map((m) => ({
    id: `modele:${m.id}`,
    name: m.name,
    builtin: true,
    default: etat.defaut === `modele:${m.id}`,
    style: { modele: m.id },
    description: m.description,
    created: null,
    updated: null,
    thumbnail: vignette({ modele: m.id }),
  }));
  const miennes = etat.miennes.map((d) => ({ ...d, default: etat.defaut === d.id, thumbnail: vignette(d.style) }));
  return [...miennes, ...modeles];
}

function repondreLayouts(commande, changed_id = null, copy_report = null) {
  ecrire({ type: 'layouts', seq: seq++, command_id: commande.command_id, default_id: etat.defaut, changed_id, layouts: dispositions(), copy_report });
}

function erreur(commande, message) {
  ecrire({ type: 'error', seq: seq++, command_id: commande.command_id, code: 'invalid_command', message });
}

const maintenant = () => new Date(Date.now() + etat.suivant).toISOString();

function nouvelle(name, style) {
  const d = { id: `mp-${String(etat.suivant++).padStart(4, '0')}`, name, builtin: false, style, description: null, created: maintenant(), updated: maintenant() };
  etat.miennes.push(d);
  return d;
}

function gerer(commande) {
  const trouvee = dispositions().find((d) => d.id === commande.layout_id);
  const mienne = etat.miennes.find((d) => d.id === commande.layout_id);
  switch (commande.action) {
    case 'list':
      return repondreLayouts(commande);
    case 'create':
      return repondreLayouts(commande, nouvelle(commande.name, commande.style ?? {}).id);
    case 'duplicate':
      if (!trouvee) return erreur(commande, 'mise en page introuvable');
      return repondreLayouts(commande, nouvelle(`${trouvee.name} (copie)`, { ...trouvee.style }).id);
    case 'rename':
    case 'update':
      if (!mienne) return erreur(commande, 'Un modèle Orvalin ne change pas : enregistrez-en une copie.');
      if (commande.action === 'rename') mienne.name = commande.name;
      else mienne.style = commande.style;
      mienne.updated = maintenant();
      etat.suivant++;
      return repondreLayouts(commande, mienne.id);
    case 'delete':
      if (!mienne) return erreur(commande, 'Un modèle Orvalin ne se supprime pas.');
      etat.miennes = etat.miennes.filter((d) => d !== mienne);
      if (etat.defaut === mienne.id) etat.defaut = 'modele:sobre';
      return repondreLayouts(commande);
    case 'set_default':
      if (!trouvee) return erreur(commande, 'mise en page introuvable');
      etat.defaut = trouvee.id;
      return repondreLayouts(commande, trouvee.id);
    case 'copy': {
      const source = basename(commande.path);
      const pdf = /\.pdf$/i.test(source);
      const copie = nouvelle(`Copie de ${source}`, { modele: 'atelier', couleur: '#7A1F2B', police: 'Cambria', encadres: 'doux' });
      return repondreLayouts(commande, copie.id, {
        source,
        original_page: pdf ? images().original : null,
        not_kept: ['photo-de-couverture', 'degrade'],
        replaced_fonts: [{ read: 'Futura PT', used: 'Montserrat' }],
        trace: [
          `lu : ${source} ; 12 pages`,
          'couleur principale : #7A1F2B (38 % des surfaces colorées)',
          'police du texte : Cambria (82 % des caractères)',
          'encadrés à fond clair : encadrés « doux »',
        ],
      });
    }
    default:
      return erreur(commande, 'action inconnue');
  }
}

function apercu(commande) {
  const style = commande.style ?? {};
  const i = images();
  ecrire({
    type: 'style_preview',
    seq: seq++,
    command_id: commande.command_id,
    pages: [
      { png: vignette(style), width: 595, height: 842 },
      { png: i.contenus[couleurDe(style)] ?? i.contenus[MODELES[0].colors[0]], width: 595, height: 842 },
    ],
    suggested_colors: style.logo ? [COULEUR_DU_LOGO] : [],
  });
}

createInterface({ input: process.stdin }).on('line', (ligne) => {
  let commande = null;
  try {
    commande = JSON.parse(ligne);
  } catch {
    // Not ours to judge: the runtime answers it.
  }
  if (commande?.type === 'manage_layouts') return gerer(commande);
  if (commande?.type === 'preview_style') return apercu(commande);
  reel.stdin.write(ligne + '\n');
}).on('close', () => reel.stdin.end());

createInterface({ input: reel.stdout }).on('line', (ligne) => {
  let evenement = null;
  try {
    evenement = JSON.parse(ligne);
  } catch {
    // Relayed as it came.
  }
  if (evenement?.type === 'settings') {
    const c = images().couvertures;
    ecrire({ ...evenement, templates: MODELES.map((m) => ({ ...m, thumbnail: c[m.colors[0]] ?? null })) });
    return;
  }
  process.stdout.write(ligne + '\n');
});
