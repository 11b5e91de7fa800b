import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Coeur, DELAI_ARRET_MS } from '../src/coeur/coeur';
import { PontFactice } from '../src/pont/factice';
import { ImagesManuelles, ev } from './aides';

const record = { contract_version: '1.50.0', runtime_version: '0.1.0', pid: 42, demarrage_ms: 120 };
const attendre = () => new Promise<void>((r) => queueMicrotask(r)).then(() => Promise.resolve());
async function vider(): Promise<void> {
  for (let i = 0; i < 10; i++) await attendre();
}

function banc() {
  const pont = new PontFactice();
  const images = new ImagesManuelles();
  const coeur = new Coeur(pont, { images, maintenant: () => 1000 });
  return { pont, images, coeur };
}

/** Opens conversation `conv` with no runs, so runs started in it are shown. */
function ouvrir(coeur: Coeur, conv = 'conv-1', runs: string[] = []) {
  coeur.recevoir(ev.conversation(conv, runs));
}

describe('démarrage', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('réessaie toutes les 150 ms tant que la coquille démarre, puis envoie les cinq commandes dans l’ordre', async () => {
    const { pont, coeur } = banc();
    let reponses = 0;
    pont.repondre('etat_runtime', () => {
      reponses++;
      if (reponses <= 3) throw 'coquille:runtime_demarrage';
      return record;
    });
    coeur.demarrer();
    await vider();
    expect(reponses).toBe(1);
    expect(coeur.etat.erreurDemarrage).toBe('coquille:runtime_demarrage');
    await vi.advanceTimersByTimeAsync(149);
    expect(reponses).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(reponses).toBe(2);
    await vi.advanceTimersByTimeAsync(300);
    expect(reponses).toBe(4);
    await vider();
    expect(coeur.etat.runtime).toEqual(record);
    expect(coeur.etat.erreurDemarrage).toBeNull();
    expect(pont.commandesEnvoyees().map((c) => c.type)).toEqual([
      'get_account',
      'get_settings',
      'get_spaces',
      'get_team',
      'list_conversations',
    ]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(reponses).toBe(4);
  });

  it('garde une autre erreur à l’écran sans réessayer', async () => {
    const { pont, coeur } = banc();
    let reponses = 0;
    pont.repondre('etat_runtime', () => {
      reponses++;
      throw 'coquille:runtime_introuvable|/opt/orvalin';
    });
    coeur.demarrer();
    await vi.advanceTimersByTimeAsync(1000);
    expect(reponses).toBe(1);
    expect(coeur.etat.erreurDemarrage).toBe('coquille:runtime_introuvable|/opt/orvalin');
    expect(pont.commandesEnvoyees()).toEqual([]);
  });

  it('n’utilise plus aucun résultat une fois arrêté', async () => {
    const { pont, coeur } = banc();
    let reponses = 0;
    pont.repondre('etat_runtime', () => {
      reponses++;
      throw 'coquille:runtime_demarrage';
    });
    const arreter = coeur.demarrer();
    await vider();
    arreter();
    await vi.advanceTimersByTimeAsync(1000);
    expect(reponses).toBe(1);
  });
});

describe('relance et perte', () => {
  it('la perte efface le runtime et garde le reste ; la relance reprend la run en cours avec son dernier run_seq', async () => {
    const { pont, coeur } = banc();
    ouvrir(coeur);
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1'));
    coeur.recevoir(ev.texte('r1', 3, 'partiel'));
    coeur.perdu('coquille:runtime_relance');
    expect(coeur.etat.runtime).toBeNull();
    expect(coeur.etat.erreurDemarrage).toBe('coquille:runtime_relance');
    expect(coeur.etat.ouverte.fil).toHaveLength(2);
    const avant = pont.commandesEnvoyees().length;
    coeur.relance(record);
    await vider();
    expect(coeur.etat.erreurDemarrage).toBeNull();
    expect(pont.commandesEnvoyees().slice(avant)).toEqual([
      { type: 'list_conversations' },
      { type: 'resume', run_id: 'r1', after_run_seq: 3 },
    ]);
  });

  it('ne reprend rien quand rien ne tourne', async () => {
    const { pont, coeur } = banc();
    ouvrir(coeur);
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1'));
    coeur.recevoir(ev.finie('r1', 1, 'done'));
    const avant = pont.commandesEnvoyees().length;
    coeur.relance(record);
    await vider();
    expect(pont.commandesEnvoyees().slice(avant).map((c) => c.type)).not.toContain('resume');
  });

  it('reçoit les événements de la coquille une fois branché, et plus après', async () => {
    const { pont, coeur } = banc();
    const retirer = await coeur.brancher();
    pont.emettre('runtime://perdu', 'coquille:runtime_abandon|5');
    expect(coeur.etat.erreurDemarrage).toBe('coquille:runtime_abandon|5');
    pont.emettre('maj-progression', { version: '1.2.0', prete: false, recus: 10, total: 100 });
    expect(coeur.etat.maj?.recus).toBe(10);
    retirer();
    expect(pont.nombreDEcouteurs('runtime://evenement')).toBe(0);
  });
});

describe('répartition des événements de run', () => {
  it('un run_started rejoué met à jour les runs vivantes mais n’ajoute rien au fil', () => {
    const { coeur } = banc();
    ouvrir(coeur);
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1'));
    coeur.recevoir(ev.finie('r1', 1, 'awaiting_confirmation'));
    expect(coeur.etat.vivantes.r1).toEqual({ conversation: 'conv-1', attente: true, question: false });
    const fil = coeur.etat.ouverte.fil.length;
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1'));
    expect(coeur.etat.vivantes.r1?.attente).toBe(false);
    expect(coeur.etat.ouverte.fil).toHaveLength(fil);
  });

  it('reconstruit le fil quand une conversation rouverte rejoue ses runs depuis le début', () => {
    const { coeur } = banc();
    ouvrir(coeur);
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1', 'Question'));
    coeur.recevoir(ev.texte('r1', 1, 'Réponse'));
    coeur.recevoir(ev.finie('r1', 2, 'done'));
    ouvrir(coeur, 'conv-1', ['r1']);
    expect(coeur.etat.ouverte.fil).toEqual([]);
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1', 'Question'));
    coeur.recevoir(ev.texte('r1', 1, 'Réponse'));
    coeur.recevoir(ev.finie('r1', 2, 'done'));
    expect(coeur.etat.ouverte.fil.map((e) => e.genre)).toEqual(['utilisateur', 'assistant', 'fin']);
  });

  it('ne montre pas les runs d’une autre conversation mais les suit', () => {
    const { coeur } = banc();
    ouvrir(coeur, 'conv-1');
    coeur.recevoir(ev.demarree('r9', 0, 'conv-2'));
    coeur.recevoir(ev.finie('r9', 1, 'awaiting_answer'));
    expect(coeur.etat.ouverte.fil).toEqual([]);
    expect(coeur.etat.ouverte.phase).toBeNull();
    expect(coeur.etat.suivi.attentes).toEqual({ 'conv-2': 'question' });
    coeur.recevoir(ev.finie('r9', 2, 'done'));
    expect(coeur.etat.suivi).toEqual({ attentes: {}, finies: ['conv-2'] });
    expect(coeur.etat.vivantes).toEqual({});
  });

  it('suit la phase de la run courante jusqu’à sa fin', () => {
    const { coeur } = banc();
    ouvrir(coeur);
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1'));
    expect(coeur.etat.ouverte.phase).toBe('tourne');
    coeur.recevoir(ev.finie('r1', 1, 'awaiting_answer', 'Quel lot ?'));
    expect(coeur.etat.ouverte.phase).toBe('attente_reponse');
    expect(coeur.etat.ouverte.fil.map((e) => e.genre)).toEqual(['utilisateur', 'assistant', 'fin']);
    coeur.recevoir(ev.finie('r1', 2, 'stopped'));
    expect(coeur.etat.ouverte.phase).toBeNull();
  });

  it('relance la liste des conversations une seule fois 150 ms après une rafale de débuts et de fins', async () => {
    vi.useFakeTimers();
    try {
      const { pont, coeur } = banc();
      coeur.recevoir(ev.demarree('a', 0, 'x'));
      coeur.recevoir(ev.demarree('b', 0, 'y'));
      coeur.recevoir(ev.finie('a', 1, 'done'));
      expect(pont.commandesEnvoyees()).toEqual([]);
      await vi.advanceTimersByTimeAsync(150);
      expect(pont.commandesEnvoyees()).toEqual([{ type: 'list_conversations' }]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('morceaux de texte', () => {
  it('sont appliqués ensemble à l’image suivante, dans l’ordre, effacement compris', () => {
    const { coeur, images } = banc();
    ouvrir(coeur);
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1'));
    coeur.recevoir(ev.delta('r1', 'Bon'));
    coeur.recevoir(ev.delta('r1', 'jour'));
    expect(images.enAttente.size).toBe(1);
    expect(coeur.etat.ouverte.fil).toHaveLength(1);
    images.tirer();
    const dernier = () => coeur.etat.ouverte.fil.at(-1);
    expect(dernier()).toMatchObject({ genre: 'assistant', texte: 'Bonjour', enCours: true });
    coeur.recevoir(ev.effacement('r1'));
    coeur.recevoir(ev.delta('r1', 'Salut'));
    images.tirer();
    expect(dernier()).toMatchObject({ texte: 'Salut', enCours: true });
  });

  it('sont vidés avant le texte final, qui remplace ce qui a été diffusé', () => {
    const { coeur, images } = banc();
    ouvrir(coeur);
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1'));
    coeur.recevoir(ev.delta('r1', 'Brouillon'));
    coeur.recevoir(ev.texte('r1', 1, 'Texte final'));
    expect(images.enAttente.size).toBe(0);
    const assistants = coeur.etat.ouverte.fil.filter((e) => e.genre === 'assistant');
    expect(assistants).toHaveLength(1);
    expect(assistants[0]).toMatchObject({ texte: 'Texte final', enCours: false });
  });

  it('d’une run non montrée sont ignorés, et ceux en attente sont jetés à l’ouverture d’une conversation', () => {
    const { coeur, images } = banc();
    ouvrir(coeur);
    coeur.recevoir(ev.delta('inconnue', 'x'));
    expect(images.enAttente.size).toBe(0);
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1'));
    coeur.recevoir(ev.delta('r1', 'perdu'));
    ouvrir(coeur, 'conv-2');
    images.tirer();
    expect(coeur.etat.ouverte.fil).toEqual([]);
  });
});

describe('erreurs', () => {
  it('une erreur de open_document montre l’alerte du document et n’ajoute rien au fil', async () => {
    const { pont, coeur } = banc();
    pont.repondre('envoyer_commande', () => 'doc-7');
    await coeur.envoyer({ type: 'open_document', path: 'C:/x.docx' });
    coeur.recevoir(ev.erreur('not_found', 'absent', 'doc-7'));
    expect(coeur.etat.alerteDocument).toEqual({ cle: 'app:document.introuvable' });
    expect(coeur.etat.ouverte.fil).toEqual([]);
    coeur.recevoir(ev.erreur('not_found', 'autre', 'doc-7'));
    expect(coeur.etat.ouverte.fil).toMatchObject([{ genre: 'erreur', texte: 'autre' }]);
  });

  it('login_failed va à l’écran de connexion, une commande refusée par la coquille au fil', async () => {
    const { pont, coeur } = banc();
    coeur.recevoir(ev.erreur('login_failed', 'Mot de passe incorrect', null));
    expect(coeur.etat.erreurConnexion).toBe('Mot de passe incorrect');
    pont.repondre('envoyer_commande', () => {
      throw 'coquille:runtime_arrete';
    });
    expect(await coeur.envoyer({ type: 'get_team' })).toBeNull();
    expect(coeur.etat.ouverte.fil).toMatchObject([{ genre: 'erreur', texte: 'coquille:runtime_arrete' }]);
  });
});

describe('refus des commandes d’une page', () => {
  it('les lectures d’une page refusées vont à la page, pas au fil, et une nouvelle réponse les efface', async () => {
    const { pont, coeur } = banc();
    coeur.aller('profil');
    await vider();
    const [id] = pont.commandesEnvoyees().map((_c, i) => `cmd-${i + 1}`);
    coeur.recevoir(ev.erreur('invalid_command', 'ce runtime ne sert pas de profil d’entreprise', id!));
    expect(coeur.etat.refusDesPages.profil).toEqual({ get_profile: 'ce runtime ne sert pas de profil d’entreprise' });
    expect(coeur.etat.ouverte.fil).toEqual([]);
    // The same id answered twice: only the first refusal was the page's.
    coeur.recevoir(ev.erreur('invalid_command', 'autre', id!));
    expect(coeur.etat.ouverte.fil).toMatchObject([{ genre: 'erreur', texte: 'autre' }]);
    coeur.recevoir({ type: 'profile', profile: {}, sections: {}, files: [] } as never);
    expect(coeur.etat.refusDesPages.profil).toEqual({});
  });

  it('un enregistrement refusé par la coquille reste sur sa page et un nouvel envoi efface le refus', async () => {
    const { pont, coeur } = banc();
    pont.repondre('envoyer_commande', () => {
      throw 'coquille:runtime_arrete';
    });
    expect(await coeur.envoyerDepuis('profil', { type: 'set_profile', profile: {} as never })).toBeNull();
    expect(coeur.etat.refusDesPages.profil).toEqual({ set_profile: 'coquille:runtime_arrete' });
    pont.repondre('envoyer_commande', () => 'cmd-9');
    await coeur.envoyerDepuis('profil', { type: 'set_profile', profile: {} as never });
    expect(coeur.etat.refusDesPages.profil).toEqual({});
    expect(coeur.etat.ouverte.fil).toEqual([]);
  });
});

describe('compte', () => {
  it('relit les espaces quand la connexion change, pas quand le compte se redit', async () => {
    const { pont, coeur } = banc();
    const espacesDemandes = () => pont.commandesEnvoyees().filter((c) => c.type === 'get_spaces').length;
    coeur.recevoir(ev.compte(false));
    coeur.recevoir(ev.compte(false));
    await vider();
    expect(espacesDemandes()).toBe(0);
    coeur.recevoir(ev.compte(true));
    await vider();
    expect(espacesDemandes()).toBe(1);
    coeur.recevoir(ev.compte(true));
    coeur.recevoir(ev.compte(false));
    await vider();
    expect(espacesDemandes()).toBe(2);
  });
});

describe('fermeture de la fenêtre', () => {
  it('se fait tout de suite sans run vivante, et passe par le dialogue de départ sinon', async () => {
    const { pont, coeur } = banc();
    await coeur.brancher();
    expect(pont.emettre('fenetre://fermeture-demandee', null)).toBe(false);
    coeur.recevoir(ev.demarree('r1', 0, 'x'));
    coeur.recevoir(ev.finie('r1', 1, 'awaiting_confirmation'));
    expect(pont.emettre('fenetre://fermeture-demandee', null)).toBe(true);
    expect(coeur.etat.confirmation).toMatchObject({
      genre: 'd1',
      depart: 'fermeture',
      travaux: [{ run: 'r1', conversation: 'x', attente: true }],
    });
  });
});

describe('arrêt de toutes les runs', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('attend la fin des runs, au plus cinq secondes', async () => {
    const { pont, coeur } = banc();
    coeur.recevoir(ev.demarree('r1', 0, 'x'));
    let fini = false;
    void coeur.arreterTout('app_close').then(() => (fini = true));
    await vi.advanceTimersByTimeAsync(DELAI_ARRET_MS - 1);
    expect(fini).toBe(false);
    expect(pont.commandesEnvoyees()).toContainEqual({ type: 'stop', scope: 'all', reason: 'app_close' });
    await vi.advanceTimersByTimeAsync(1);
    expect(fini).toBe(true);
  });

  it('détruit la fenêtre 5 s après la demande quand les runs ne disent jamais leur fin', async () => {
    const { pont, coeur } = banc();
    coeur.recevoir(ev.demarree('r1', 0, 'x'));
    void coeur.fermerApresArret();
    await vi.advanceTimersByTimeAsync(DELAI_ARRET_MS - 1);
    expect(pont.appels.map((a) => a.commande)).not.toContain('plugin:window|destroy');
    await vi.advanceTimersByTimeAsync(1);
    expect(pont.appels.at(-1)?.commande).toBe('plugin:window|destroy');
  });

  it('se termine dès que la dernière run finit', async () => {
    const { coeur } = banc();
    coeur.recevoir(ev.demarree('r1', 0, 'x'));
    let fini = false;
    void coeur.arreterTout('logout').then(() => (fini = true));
    await vider();
    coeur.recevoir(ev.finie('r1', 1, 'stopped'));
    await vider();
    expect(fini).toBe(true);
  });
});
