import { fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { describe, expect, it } from 'vitest';
import { Coeur } from '../src/coeur/coeur';
import { PontFactice } from '../src/pont/factice';
import { composerMessage, devientCollage, enLots, nouvelIdDeConversation, tailleDeCollage, LONGUEUR_MAX_MESSAGE } from '../src/chat/saisie/composer';
import { Envois } from '../src/chat/saisie/envois';
import { Saisie } from '../src/chat/saisie/Saisie';
import { creerTraduction } from '../src/textes/langue';
import { ImagesManuelles, ev } from './aides';

const i18n = creerTraduction('fr');
const t = (c: string, v?: Record<string, unknown>) => String(i18n.t(c, v as never));
const vider = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

function banc() {
  const pont = new PontFactice();
  const images = new ImagesManuelles();
  const coeur = new Coeur(pont, { images, maintenant: () => 1000 });
  const envois = new Envois(coeur, pont, t, () => 1000);
  coeur.recevoir(ev.conversation('conv-1', []));
  const messages = () => pont.commandesEnvoyees().filter((c) => c.type === 'send_message');
  return { pont, images, coeur, envois, messages };
}

describe('collages', () => {
  it.each([
    ['2 000 caractères sur une ligne', false, 'a'.repeat(2000)],
    ['2 001 caractères sur une ligne', true, 'a'.repeat(2001)],
    ['40 lignes', false, Array(40).fill('x').join('\n')],
    ['41 lignes', true, Array(41).fill('x').join('\n')],
    ['5 Mo', true, 'é'.repeat(5 * 1024 * 1024)],
  ])('%s : devient une pastille = %s', (_nom, pastille, texte) => {
    expect(devientCollage(texte)).toBe(pastille);
  });

  it('écrit la taille d’une ligne avec l’espace de groupement devenu espace simple', () => {
    expect(tailleDeCollage('a'.repeat(2001), t, 'fr')).toBe('2 001 caractères');
    expect(tailleDeCollage('a'.repeat(2001), (c, v) => String(creerTraduction('en').t(c, v as never)), 'en')).toBe('2,001 characters');
    expect(tailleDeCollage('a\nb\nc', t, 'fr')).toBe('3 lignes');
  });

  it('met en pastille un collage de 5 Mo, refuse de l’envoyer sans le perdre, et envoie une pastille de 2 001 caractères numérotée', async () => {
    const { envois, messages } = banc();
    render(
      <I18nextProvider i18n={i18n}>
        <Saisie envois={envois} phase={null} fichiers={[]} alertes={[]} viderAlertes={() => undefined} mode="copilot" placeholder="" />
      </I18nextProvider>,
    );
    const champ = screen.getByRole('textbox', { name: 'Votre message' });
    const long = 'z'.repeat(5 * 1024 * 1024);
    const colle = fireEvent.paste(champ, { clipboardData: { getData: () => long } });
    expect(colle).toBe(false); // the default insertion was prevented
    expect(screen.getByText(/Texte collé n° 1 · 5 242 880 caractères/)).toBeTruthy();
    const envoi = screen.getByRole('button', { name: /Envoyer/ }) as HTMLButtonElement;
    expect(envoi.disabled).toBe(false);
    fireEvent.click(envoi);
    await vider();
    expect(messages()).toEqual([]);
    expect(envois.lire().collages).toHaveLength(1);

    fireEvent.click(screen.getByRole('button', { name: 'Retirer ce texte collé' }));
    const moyen = 'm'.repeat(2001);
    fireEvent.paste(champ, { clipboardData: { getData: () => moyen } });
    expect(screen.getByText('Texte collé n° 1 · 2 001 caractères')).toBeTruthy();
    fireEvent.click(envoi);
    await vider();
    expect(messages()[0]).toMatchObject({ text: `[Texte collé n° 1]\n${moyen}` });
    expect(envois.lire().collages).toEqual([]);
  });
});

describe('envoi', () => {
  it('compose le texte, puis les pastilles, puis les pièces quand rien n’est écrit', () => {
    expect(composerMessage('  Bonjour ', [{ id: '1', texte: 'A' }, { id: '2', texte: 'B' }], [], t)).toBe(
      'Bonjour\n\n[Texte collé n° 1]\nA\n\n[Texte collé n° 2]\nB',
    );
    expect(composerMessage('', [], [{ name: 'CCTP.pdf' }, { name: 'Plans' }], t)).toBe('Voici les pièces : CCTP.pdf, Plans.');
    expect(composerMessage(' ', [], [], t)).toBeNull();
  });

  it('donne des identifiants de conversation valables pour le contrat', () => {
    expect(nouvelIdDeConversation(1_700_000_000_000, 0.123456789)).toMatch(/^conv-[0-9a-z]+-[0-9a-z]{1,6}$/);
    expect(nouvelIdDeConversation()).toMatch(/^[A-Za-z0-9_-]{1,64}$/);
  });

  it('porte l’agent au premier message seulement', async () => {
    const { coeur, envois, messages } = banc();
    envois.suivreLAgent(() => 'assistant');
    envois.taper('Un');
    await envois.soumettre();
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1'));
    coeur.recevoir(ev.finie('r1', 1, 'done'));
    envois.taper('Deux');
    await envois.soumettre();
    expect(messages().map((m) => m.agent_id)).toEqual(['assistant', undefined]);
  });

  it('refuse un message trop long en points de code, le garde dans la saisie et le dit', async () => {
    const { coeur, envois, messages } = banc();
    // Astral characters count once each, though they take two UTF-16 units.
    const juste = '😀'.repeat(LONGUEUR_MAX_MESSAGE);
    envois.taper(juste);
    await envois.soumettre();
    expect(messages()).toHaveLength(1);
    envois.taper(`${juste}😀`);
    await envois.soumettre();
    expect(messages()).toHaveLength(1);
    expect(envois.lire().texte).toBe(`${juste}😀`);
    const derniere = coeur.etat.ouverte.fil[coeur.etat.ouverte.fil.length - 1];
    expect(derniere).toMatchObject({ genre: 'erreur' });
    expect(derniere && 'texte' in derniere && derniere.texte).toMatch(/^Ce message est trop long pour être envoyé \(100001 caractères, 100000 au plus\)/);
  });

  it('rend le texte refusé par le moteur, et l’oublie une fois la run partie', async () => {
    const { pont, envois } = banc();
    envois.taper('Première demande');
    await envois.soumettre();
    expect(envois.lire().texte).toBe('');
    envois.taper('suite');
    pont.emettre('runtime://evenement', ev.erreur('busy', 'occupé', 'cmd-1'));
    expect(envois.lire().texte).toBe('Première demande\n\nsuite');

    envois.taper('Autre');
    await envois.soumettre();
    pont.emettre('runtime://evenement', { ...ev.demarree('r9', 0, 'conv-1'), command_id: 'cmd-2' });
    pont.emettre('runtime://evenement', ev.erreur('busy', 'occupé', 'cmd-2'));
    expect(envois.lire().texte).toBe('');
  });
});

describe('file d’attente', () => {
  it('met deux messages en file pendant le travail, les rend à l’arrêt, les envoie à une fin normale', async () => {
    const { coeur, envois, messages } = banc();
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1'));
    envois.taper('A');
    await envois.soumettre();
    envois.taper('B');
    await envois.soumettre();
    expect(envois.lire().file).toBe('A\n\nB');
    coeur.recevoir({ ...ev.finie('r1', 1, 'stopped') });
    expect(envois.lire()).toMatchObject({ file: null, texte: 'A\n\nB' });

    coeur.recevoir(ev.demarree('r2', 0, 'conv-1'));
    envois.taper('C');
    await envois.soumettre();
    coeur.recevoir(ev.finie('r2', 1, 'done'));
    await vider();
    expect(messages().map((m) => m.text)).toEqual(['C']);
  });

  it('Ctrl+Entrée arrête la run et envoie dès sa fin, quelle qu’en soit la raison', async () => {
    const { coeur, envois, pont, messages } = banc();
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1'));
    envois.taper('Tout de suite');
    await envois.soumettre({ maintenant: true });
    await vider();
    expect(pont.commandesEnvoyees().filter((c) => c.type === 'stop')).toEqual([{ type: 'stop', run_id: 'r1' }]);
    coeur.recevoir(ev.finie('r1', 1, 'stopped'));
    await vider();
    expect(messages().map((m) => m.text)).toEqual(['Tout de suite']);
  });

  it('garde la saisie et la file en changeant de conversation, et envoie la file là-bas à la fin de sa run', async () => {
    const { coeur, envois, messages } = banc();
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1'));
    envois.taper('en file');
    await envois.soumettre();
    envois.taper('brouillon');
    coeur.recevoir(ev.conversation('conv-2', []));
    expect(envois.lire()).toMatchObject({ texte: '', file: null });
    coeur.recevoir(ev.finie('r1', 1, 'done'));
    await vider();
    expect(messages()).toEqual([{ type: 'send_message', conversation_id: 'conv-1', text: 'en file' }]);
    coeur.recevoir(ev.conversation('conv-1', ['r1']));
    expect(envois.lire()).toMatchObject({ texte: 'brouillon', file: null });
  });
});

describe('dépôt de fichiers', () => {
  it('envoie 450 chemins en trois commandes de 200, 200 et 50, noms Unicode intacts et dans l’ordre', async () => {
    const { pont, envois } = banc();
    const chemins = Array.from({ length: 450 }, (_, i) => `/home/léa/Chantier – 日本/plan n°${i} 🏗️.pdf`);
    await envois.joindreChemins(chemins);
    const lots = pont.commandesEnvoyees().filter((c) => c.type === 'add_conversation_files') as unknown as { paths: string[] }[];
    expect(lots.map((l) => l.paths.length)).toEqual([200, 200, 50]);
    expect(lots.flatMap((l) => l.paths)).toEqual(chemins);
    expect(enLots([], 200)).toEqual([]);
  });
});
