import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it } from 'vitest';
import { PageChat } from '../src/chat/PageChat';
import { arreterEtRelancer, choisirAgent, choisirModele, garderPourAgent, type ContexteDeChoix } from '../src/chat/choix/effets';
import { envoisDe } from '../src/chat/saisie/envois';
import { Coeur } from '../src/coeur/coeur';
import type { EvenementParType, MembreEquipe, Model } from '../src/contrat/genere';
import { PontFactice } from '../src/pont/factice';
import { creerTraduction, Langues } from '../src/textes/langue';
import { DialogueDeConfirmation } from '../src/vues/BoiteDeConfirmation';
import { ContexteServices } from '../src/vues/contexte';
import { ImagesManuelles, ev } from './aides';

const i18n = creerTraduction('fr');
const t = i18n.t;

const MODELES: Model[] = [
  { id: 'gpt-5.6-luna', label: 'Luna', description: null, efforts: ['low', 'medium', 'high'], available: true },
  { id: 'mistral-large', label: 'Mistral Large', description: null, efforts: [], available: true },
  { id: 'local', label: 'Local', description: null, local: true, efforts: [], available: true },
];

const membre = (id: string, nom: string, defauts: Partial<MembreEquipe> = {}): MembreEquipe => ({
  id,
  template: id,
  name: nom,
  role: nom,
  instructions: '',
  welcome: '',
  tools: [],
  ...defauts,
});
const MEMBRES = [membre('redac', 'Rédacteur'), membre('juriste', 'Juriste', { model: 'mistral-large' })];

const compte = {
  type: 'account', seq: 1, command_id: 'c', connected: true, email: null, code_required: false, login_pending: null,
  conditions_required: null, conditions_url: null, model: 'gpt-5.6-luna', effort: 'medium', mode: 'copilot', efforts: [], models: MODELES,
} as EvenementParType['account'];
const equipe = { type: 'team', seq: 2, command_id: 'c', members: MEMBRES, catalog: [], refused: null } as EvenementParType['team'];

async function vider(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

function banc() {
  const pont = new PontFactice();
  const images = new ImagesManuelles();
  const coeur = new Coeur(pont, { images });
  coeur.recevoir(compte);
  coeur.recevoir(equipe);
  const envois = envoisDe(coeur, pont, t);
  const contexte = (): ContexteDeChoix => ({
    modeles: MODELES,
    membres: MEMBRES,
    membre: MEMBRES.find((m) => m.id === coeur.etat.ouverte.agent) ?? MEMBRES[0]!,
    compte: { model: 'gpt-5.6-luna', effort: 'medium' },
    t,
  });
  return { pont, images, coeur, envois, contexte };
}

function monter(b = banc()) {
  const langues = new Langues(() => ['fr']);
  langues.choisirLangue('fr');
  const vue = render(
    <ContexteServices.Provider value={{ coeur: b.coeur, pont: b.pont, langues }}>
      <I18nextProvider i18n={langues.i18n}>
        <PageChat />
      </I18nextProvider>
    </ContexteServices.Provider>,
  );
  return { ...b, vue };
}

/** A conversation with one finished exchange answered by Luna at the medium effort. */
function apresUnEchange(b: ReturnType<typeof banc>) {
  const id = b.coeur.etat.ouverte.id!;
  b.coeur.recevoir(ev.demarree('r1', 0, id, 'Résume le RC'));
  b.coeur.recevoir(ev.texte('r1', 1, 'Voici le résumé.'));
  b.coeur.recevoir(ev.finie('r1', 2, 'done'));
  return id;
}

const marqueurs = (b: ReturnType<typeof banc>) =>
  b.coeur.etat.ouverte.fil.filter((e) => e.genre === 'reglage').map((e) => (e as { texte: string }).texte);

afterEach(() => localStorage.clear());

describe('choix du modèle : effets dans la conversation', () => {
  it.each([
    ['un autre modèle', { model: 'mistral-large', effort: null }, ['Modèle : Mistral Large']],
    ['le même modèle à un autre effort', { model: 'gpt-5.6-luna', effort: 'high' as const }, ['Réflexion : Approfondi']],
    ['le modèle et l’effort de la dernière réponse', { model: 'gpt-5.6-luna', effort: 'medium' as const }, []],
  ])('après un échange, choisir %s pose le bon repère dans le fil', (_cas, choix, attendus) => {
    const b = banc();
    apresUnEchange(b);
    choisirModele(b.coeur, choix, b.contexte());
    expect(b.coeur.etat.ouverte.choix).toEqual(choix);
    expect(marqueurs(b)).toEqual(attendus);
  });

  it('deux choix de suite ne laissent que le dernier repère, et revenir au modèle de la réponse l’efface', () => {
    const b = banc();
    apresUnEchange(b);
    choisirModele(b.coeur, { model: 'mistral-large', effort: null }, b.contexte());
    choisirModele(b.coeur, { model: 'gpt-5.6-luna', effort: 'low' }, b.contexte());
    expect(marqueurs(b)).toEqual(['Réflexion : Rapide']);
    choisirModele(b.coeur, { model: 'gpt-5.6-luna', effort: 'medium' }, b.contexte());
    expect(b.coeur.etat.ouverte.fil.at(-1)?.genre).toBe('fin');
  });

  it('pendant une réponse ou dans une conversation vide, le choix change sans repère', () => {
    const b = banc();
    choisirModele(b.coeur, { model: 'mistral-large', effort: null }, b.contexte());
    expect(marqueurs(b)).toEqual([]);
    b.coeur.recevoir(ev.demarree('r1', 0, b.coeur.etat.ouverte.id!));
    choisirModele(b.coeur, { model: 'gpt-5.6-luna', effort: 'high' }, b.contexte());
    expect(b.coeur.etat.ouverte.choix).toEqual({ model: 'gpt-5.6-luna', effort: 'high' });
    expect(marqueurs(b)).toEqual([]);
  });

  it('le message suivant part avec le choix, et une relance avec un modèle en fait le modèle de la conversation', async () => {
    const b = banc();
    apresUnEchange(b);
    choisirModele(b.coeur, { model: 'gpt-5.6-luna', effort: 'high' }, b.contexte());
    await b.envois.envoyerMessage('Suite');
    b.envois.relancer('Résume le RC', 'mistral-large');
    await vider();
    await b.envois.envoyerMessage('Encore');
    const envoyes = b.pont.commandesEnvoyees().filter((c) => c.type === 'send_message');
    expect(envoyes.map((c) => [c.text, c.model, c.effort])).toEqual([
      ['Suite', 'gpt-5.6-luna', 'high'],
      ['Résume le RC', 'mistral-large', 'high'],
      ['Encore', 'mistral-large', 'high'],
    ]);
  });

  it('garder pour l’agent envoie set_agent avec le modèle et l’effort du prochain message', async () => {
    const b = banc();
    choisirModele(b.coeur, { model: 'gpt-5.6-luna', effort: 'low' }, b.contexte());
    garderPourAgent(b.coeur, b.contexte());
    await vider();
    expect(b.pont.commandesEnvoyees()).toEqual([{ type: 'set_agent', agent_id: 'redac', model: 'gpt-5.6-luna', effort: 'low' }]);
  });

  it('arrêter et relancer : la demande repart avec le prochain modèle à la fin de la run ; en pleine tâche la boîte d’arrêt demande d’abord', async () => {
    const b = banc();
    const id = b.coeur.etat.ouverte.id!;
    b.coeur.recevoir(ev.demarree('r1', 0, id, 'Résume le RC'));
    b.coeur.recevoir({ type: 'progress', seq: 50, run_id: 'r1', run_seq: 1, at: '', step: 2, total: 5, label: 'Lecture' } as never);
    choisirModele(b.coeur, { model: 'mistral-large', effort: null }, b.contexte());
    arreterEtRelancer(b.coeur, b.envois, b.contexte());
    await vider();
    const actions = () => b.pont.commandesEnvoyees().filter((c) => c.type !== 'list_conversations');
    expect(actions()).toEqual([]);
    const boite = b.coeur.etat.confirmation;
    expect(boite).toMatchObject({ genre: 'd3', modele: 'Mistral Large', step: 2, total: 5 });
    if (boite?.genre === 'd3') boite.suite();
    await vider();
    expect(actions()).toEqual([{ type: 'stop', run_id: 'r1' }]);
    b.coeur.recevoir(ev.finie('r1', 2, 'stopped'));
    await vider();
    expect(actions().at(-1)).toMatchObject({ type: 'send_message', conversation_id: id, text: 'Résume le RC', model: 'mistral-large' });
  });

  it('le choix gardé avec la saisie revient quand on retourne dans la conversation', () => {
    const b = banc();
    const premiere = b.coeur.etat.ouverte.id!;
    b.coeur.recevoir(ev.conversation(premiere, []));
    choisirModele(b.coeur, { model: 'mistral-large', effort: null }, b.contexte());
    b.coeur.nouvelleConversation();
    expect(b.coeur.etat.ouverte.choix).toEqual({ model: null, effort: null });
    b.coeur.recevoir(ev.conversation(premiere, []));
    expect(b.coeur.etat.ouverte.choix.model).toBe('mistral-large');
  });
});

describe('changement d’agent', () => {
  it('dans une conversation vide, l’agent change sans boîte ni nouvelle conversation', () => {
    const b = banc();
    const id = b.coeur.etat.ouverte.id;
    choisirAgent(b.coeur, 'juriste', b.contexte());
    expect(b.coeur.etat.confirmation).toBeNull();
    expect(b.coeur.etat.ouverte).toMatchObject({ id, agent: 'juriste' });
  });

  it('avec du contenu, la boîte annonce le modèle de l’agent ; confirmer arrête la run et reprend la demande', async () => {
    const b = banc();
    const id = b.coeur.etat.ouverte.id!;
    b.coeur.recevoir(ev.demarree('r1', 0, id, 'Résume le RC'));
    choisirAgent(b.coeur, 'juriste', b.contexte());
    const confirmation = b.coeur.etat.confirmation!;
    expect(confirmation).toMatchObject({ genre: 'd2', agent: 'juriste', nom: 'Juriste', ou: 'reponse' });

    render(
      <I18nextProvider i18n={i18n}>
        <DialogueDeConfirmation confirmation={confirmation} conversations={[]} membres={MEMBRES} fermer={() => b.coeur.fermerConfirmation()} />
      </I18nextProvider>,
    );
    const boite = screen.getByRole('dialog');
    expect(boite.textContent).toContain('La réponse en cours sera arrêtée.');
    expect(within(boite).getByText('Mistral Large').tagName).toBe('STRONG');
    fireEvent.click(within(boite).getByRole('checkbox', { name: 'Reprendre ma dernière demande' }));
    fireEvent.click(within(boite).getByRole('button', { name: /Nouvelle conversation avec/ }));
    await vider();

    expect(b.pont.commandesEnvoyees()).toContainEqual({ type: 'stop', run_id: 'r1' });
    expect(b.coeur.etat.confirmation).toBeNull();
    expect(b.coeur.etat.ouverte.id).not.toBe(id);
    expect(b.coeur.etat.ouverte.agent).toBe('juriste');
    expect(b.envois.lire().texte).toBe('Résume le RC');
  });
});

describe('relance du runtime : ce qui attendait une run morte', () => {
  it.each([
    ['sans relance', false, ['Puis la suite'], ''],
    ['après une relance', true, [], 'Puis la suite'],
  ])('%s, la fin interrompue envoie ou rend le message en file', async (_cas, relance, envoyes, saisie) => {
    const b = banc();
    const id = b.coeur.etat.ouverte.id!;
    b.coeur.recevoir(ev.demarree('r1', 0, id));
    b.envois.taper('Puis la suite');
    await b.envois.soumettre();
    expect(b.envois.lire().file).toBe('Puis la suite');
    if (relance) b.coeur.relance({ contract_version: '1.50.0', runtime_version: '0.1.0', pid: 2, demarrage_ms: 1 });
    b.coeur.recevoir(ev.finie('r1', 1, 'interrupted'));
    await vider();
    expect(b.pont.commandesEnvoyees().filter((c) => c.type === 'send_message').map((c) => c.text)).toEqual(envoyes);
    expect(b.envois.lire()).toMatchObject({ file: null, texte: saisie });
  });

  it('un « arrêter et envoyer » en attente d’une run morte revient dans la saisie sans partir', async () => {
    const b = banc();
    const id = b.coeur.etat.ouverte.id!;
    b.coeur.recevoir(ev.demarree('r1', 0, id));
    b.envois.taper('Autre chose');
    await b.envois.soumettre({ maintenant: true });
    b.coeur.relance({ contract_version: '1.50.0', runtime_version: '0.1.0', pid: 2, demarrage_ms: 1 });
    expect(b.envois.lire().texte).toBe('Autre chose');
    b.coeur.recevoir(ev.finie('r1', 1, 'interrupted'));
    await vider();
    expect(b.pont.commandesEnvoyees().filter((c) => c.type === 'send_message')).toEqual([]);
    expect(b.envois.lire().texte).toBe('Autre chose');
  });
});

describe('page de conversation : dépôts, moteur local, menus', () => {
  it('450 fichiers déposés partent une seule fois, en lots de 200, 200 et 50', async () => {
    const b = monter();
    await act(async () => {
      await b.coeur.brancher();
    });
    const id = b.coeur.etat.ouverte.id!;
    const chemins = Array.from({ length: 450 }, (_, i) => `C:/f${i}.pdf`);
    await act(async () => {
      b.pont.emettre('fenetre://depot', { paths: chemins, position: { x: 0, y: 0 } });
      await vider();
    });
    const lots = b.pont.commandesEnvoyees().filter((c) => c.type === 'add_conversation_files');
    expect(lots.map((c) => [c.conversation_id, (c.paths as string[]).length])).toEqual([
      [id, 200],
      [id, 200],
      [id, 50],
    ]);
    expect((lots[2]!.paths as string[])[49]).toBe('C:/f449.pdf');
    b.vue.unmount();
    expect(b.coeur.aUnRecepteur('chat')).toBe(false);
  });

  const moteur = (state: EvenementParType['local_engine']['state']) =>
    ({ type: 'local_engine', seq: 3, state, model: 'local', size: 4 * 1024 ** 3, elapsed_ms: 2000 }) as EvenementParType['local_engine'];

  it.each([
    ['un modèle local qui charge', 'local', 'loading', /Chargement du modèle en mémoire \(4 Go\)/, true],
    ['un modèle local prêt', 'local', 'ready', /Rédacteur travaille…/, false],
    ['un modèle en ligne pendant que le local charge', 'gpt-5.6-luna', 'loading', /Rédacteur travaille…/, false],
  ] as const)('la ligne de travail avec %s', (_cas, modele, etat, texte, demarrage) => {
    const b = monter();
    act(() => {
      b.coeur.recevoir(moteur(etat));
      b.coeur.recevoir({ ...ev.demarree('r1', 0, b.coeur.etat.ouverte.id!), model: modele });
    });
    const ligne = screen.getByText(texte, { selector: '.travail p' });
    expect(ligne.closest('.travail')?.classList.contains('demarrage-local')).toBe(demarrage);
  });

  it('Ctrl+. ouvre le menu des modèles, un choix y pose le repère et le laisse ouvert ; changer de page le ferme', () => {
    const b = monter();
    act(() => apresUnEchange(b));
    act(() => {
      fireEvent.keyDown(window, { key: '.', ctrlKey: true });
    });
    const menu = screen.getByRole('menu', { name: 'Modèle' });
    fireEvent.click(within(menu).getByRole('menuitemradio', { name: /Mistral Large/ }));
    expect(screen.getByRole('menu', { name: 'Modèle' })).toBeTruthy();
    expect(screen.getByRole('note', { name: '' }).textContent).toBe('Modèle : Mistral Large');
    expect(screen.getByRole('button', { name: /Mistral Large/, expanded: true })).toBeTruthy();
    act(() => b.coeur.aller('equipe'));
    expect(b.envois.lire().menu).toBeNull();
  });

  it('le menu des agents n’apparaît qu’avec plus d’un membre', () => {
    const b = banc();
    b.coeur.recevoir({ ...equipe, members: [MEMBRES[0]!] });
    monter(b);
    expect(screen.queryByRole('button', { name: /Rédacteur/, expanded: false })).toBeNull();
    act(() => b.coeur.recevoir(equipe));
    expect(screen.getByRole('button', { name: /Rédacteur/, expanded: false })).toBeTruthy();
  });
});
