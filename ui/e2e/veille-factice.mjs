/**
 * A tender watch in front of the real runtime, for the rig's tender watch
 * scenario: the four watch commands are answered here with this watch's
 * `tenders` events and never reach the runtime, whose own watch would reach
 * for the public sources; every other line goes through to the runtime, and
 * any `tenders` event of its own is dropped.
 *
 * Started as `node veille-factice.mjs` by an `orvalin-runtime` launcher that
 * the rig takes for the runtime; ORVALIN_RUNTIME_REEL names the real one,
 * ORVALIN_VEILLE_AGENT the team member that analyses a notice.
 */
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

const reel = process.env.ORVALIN_RUNTIME_REEL;
if (!reel) {
  process.stderr.write('ORVALIN_RUNTIME_REEL manque\n');
  process.exit(2);
}

const COMMANDES = new Set(['list_tenders', 'mark_tender', 'run_tender_watch', 'analyze_tender']);
const VUES = ['a_trier', 'suivis', 'ecartes', 'masques'];

const runtime = spawn(reel, process.argv.slice(2), { stdio: ['pipe', 'pipe', 'inherit'] });
runtime.on('exit', (code, signal) => process.exit(code ?? (signal ? 128 : 1)));
runtime.stdin.on('error', () => undefined);

let seq = 5_000_000;
const ecrire = (evenement) => process.stdout.write(JSON.stringify({ ...evenement, seq: seq++ }) + '\n');

/** What a pass finds: notices of the last days, all new, one hidden by the judge. */
function trouvailles(aujourdHui) {
  const jour = (decalage) => new Date(aujourdHui.getTime() + decalage * 86_400_000).toISOString().slice(0, 10);
  const avis = (id, champs) => ({
    id,
    source: 'boamp',
    nature: 'avis',
    title: '',
    buyer: '',
    place: '',
    departments: ['38'],
    published: jour(-2),
    deadline: jour(20),
    days_left: 20,
    amount: null,
    notice_url: `https://www.boamp.fr/pages/avis/?q=idweb:${id.slice(6)}`,
    documents_url: '',
    rectified_on: null,
    also_on: [],
    state: 'nouveau',
    score_low: 6,
    score_high: 6,
    recommendation: 'approfondir',
    reason: 'Dans votre zone, votre métier',
    motives: [
      { criterion: 'zone', text: 'Isère, dans votre zone', points: 3, of: 3, known: true },
      { criterion: 'metier', text: 'Couverture', points: 3, of: 4, known: true },
      { criterion: 'montant', text: 'Montant non publié', points: 0, of: 3, known: false },
    ],
    highlight: ['toiture'],
    hidden_reason: null,
    ...champs,
  });
  return [
    avis('boamp-26-10001', {
      title: 'RÉFECTION DE LA TOITURE DU GYMNASE MUNICIPAL',
      buyer: 'Commune de Voiron',
      place: 'Voiron',
      deadline: jour(5),
      days_left: 5,
      amount: 250_000,
      score_low: 8,
      score_high: 9,
      recommendation: 'repondre',
      reason: 'Votre zone, votre métier, un montant à votre mesure',
    }),
    avis('boamp-26-10002', {
      title: "Rénovation de la toiture de l'école Jean Jaurès",
      buyer: 'Ville de Grenoble',
      place: 'Grenoble',
      also_on: ['ted'],
    }),
    avis('boamp-26-10003', {
      title: 'Entretien des gouttières des bâtiments communaux',
      buyer: 'Commune de Meylan',
      place: 'Meylan',
      days_left: 30,
      deadline: jour(30),
      score_low: 4,
      score_high: 6,
      recommendation: 'passer',
      highlight: [],
    }),
    avis('boamp-26-10004', {
      title: 'Couverture du marché couvert de Lyon',
      buyer: 'Métropole de Lyon',
      place: 'Lyon',
      departments: ['69'],
      hidden_reason: 'hors_zone',
      score_low: 3,
      score_high: 3,
      recommendation: 'passer',
      reason: 'Hors de votre zone',
    }),
  ];
}

const veille = {
  avis: [],
  vue: 'a_trier',
  derniere: null,
  nouveaux: 0,
  criteres: { departments: ['38'], trades: ['couverture'], amount_min: null, amount_max: null },
  duProfil: true,
};

const OPTIONS = [
  { id: 'couverture', name: 'Couverture' },
  { id: 'peinture', name: 'Peinture' },
  { id: 'plomberie', name: 'Plomberie' },
];

function dansLaVue(a, vue) {
  if (vue === 'suivis') return a.state === 'suivi';
  if (vue === 'ecartes') return a.state === 'ecarte';
  const masque = a.hidden_reason !== null;
  if (vue === 'masques') return masque && a.state !== 'suivi' && a.state !== 'ecarte';
  return !masque && (a.state === 'nouveau' || a.state === 'vu');
}

function etat(commandId, vue, prepared = null) {
  const compte = Object.fromEntries(VUES.map((v) => [v, veille.avis.filter((a) => dansLaVue(a, v)).length]));
  const masques = {};
  for (const a of veille.avis) if (dansLaVue(a, 'masques')) masques[a.hidden_reason] = (masques[a.hidden_reason] ?? 0) + 1;
  const passe = veille.derniere !== null;
  return {
    type: 'tenders',
    command_id: commandId,
    view: vue,
    items: veille.avis.filter((a) => dansLaVue(a, vue)),
    counts: compte,
    hidden_reasons: masques,
    watch: {
      running: false,
      last_run: veille.derniere,
      new_since_last: veille.nouveaux,
      sources: passe
        ? [
            { source: 'boamp', status: 'ok', read: veille.avis.length, new: veille.nouveaux, detail: '', last_success: veille.derniere },
            { source: 'ted', status: 'vide', read: 0, new: 0, detail: '', last_success: veille.derniere },
            { source: 'approch', status: 'echec', read: 0, new: 0, detail: 'HTTP 503', last_success: null },
          ]
        : [],
    },
    criteria: { ...veille.criteres, from_profile: veille.duProfil },
    trade_options: OPTIONS,
    prepared,
  };
}

function repondre(commande) {
  const id = commande.command_id;
  switch (commande.type) {
    case 'list_tenders':
      veille.vue = commande.view ?? 'a_trier';
      ecrire(etat(id, veille.vue));
      return;
    case 'mark_tender': {
      const a = veille.avis.find((x) => x.id === commande.tender_id);
      if (a) {
        const avant = a.state;
        a.state = { dismiss: 'ecarte', follow: 'suivi', restore: 'vu', seen: avant === 'nouveau' ? 'vu' : avant }[commande.action];
      }
      veille.vue = commande.view ?? veille.vue;
      ecrire(etat(id, veille.vue));
      return;
    }
    case 'run_tender_watch': {
      if (commande.criteria) {
        veille.criteres = { amount_min: null, amount_max: null, ...commande.criteria };
        veille.duProfil = false;
      }
      ecrire({ ...etat(id, veille.vue), watch: { ...etat(id, veille.vue).watch, running: true } });
      // The pass ends on its own, as the watch's thread does: an event without command id.
      setImmediate(() => {
        const connus = new Set(veille.avis.map((a) => a.id));
        const nouveaux = trouvailles(new Date()).filter((a) => !connus.has(a.id));
        veille.avis.push(...nouveaux);
        veille.nouveaux = nouveaux.length;
        veille.derniere = new Date().toISOString().replace('Z', '+00:00');
        ecrire(etat(null, veille.vue));
      });
      return;
    }
    case 'analyze_tender': {
      const a = veille.avis.find((x) => x.id === commande.tender_id);
      if (!a) {
        ecrire(etat(id, veille.vue));
        return;
      }
      if (a.state === 'nouveau') a.state = 'vu';
      const prepared = {
        tender_id: a.id,
        path: `/documents/Veille des appels d'offres/${a.id}.md`,
        prompt: `Analyse l'avis « ${a.title} » de ${a.buyer} et dis-moi s'il faut y répondre.`,
        agent_id: process.env.ORVALIN_VEILLE_AGENT ?? null,
      };
      ecrire(etat(id, veille.vue, prepared));
      return;
    }
  }
}

createInterface({ input: process.stdin, crlfDelay: Infinity })
  .on('line', (ligne) => {
    let commande;
    try {
      commande = JSON.parse(ligne);
    } catch {
      // Not JSON: the runtime answers it.
    }
    if (commande && COMMANDES.has(commande.type) && typeof commande.command_id === 'string') {
      repondre(commande);
      return;
    }
    runtime.stdin.write(ligne + '\n');
  })
  .on('close', () => runtime.stdin.end());

createInterface({ input: runtime.stdout, crlfDelay: Infinity }).on('line', (ligne) => {
  let evenement;
  try {
    evenement = JSON.parse(ligne);
  } catch {
    process.stdout.write(ligne + '\n');
    return;
  }
  if (evenement && evenement.type === 'tenders') return;
  process.stdout.write(ligne + '\n');
});
