import { act, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { EvenementDemandeAccord } from '../src/contrat/genere';
import { boutonsDAccord, estRisque, texteDAccord, type Dialecte } from '../src/chat/accords/texteDAccord';
import { PanneauDAccord } from '../src/chat/accords/PanneauDAccord';
import { creerTraduction } from '../src/textes/langue';
import { Coeur } from '../src/coeur/coeur';
import { Envois } from '../src/chat/saisie/envois';
import { PontFactice } from '../src/pont/factice';
import { ev } from './aides';

const i18n = creerTraduction('fr');
const t = (c: string, v?: Record<string, unknown>) => String(i18n.t(c, v as never));

function demande(partiel: Partial<EvenementDemandeAccord>): EvenementDemandeAccord {
  return {
    type: 'confirmation_request', seq: 1, run_id: 'r1', run_seq: 3, at: '', request_id: 'q1', call_id: 'c1', tool: 'write_file',
    arguments: {}, effect_class: 'ecriture', reason: '', folder: null, level: 'ecriture', subagent: null, subagent_call: null, motives: null,
    ...partiel,
  };
}

const ECRITURE_WIN = demande({
  arguments: { path: 'C:\\Users\\lea\\Chantier\\devis.docx' },
  folder: 'C:\\Users\\lea\\Chantier',
  motives: [{ code: 'outside_folders', target: 'C:\\Users\\lea\\Chantier\\devis.docx' }],
  reason: 'C:\\Users\\lea\\Chantier\\devis.docx : hors des dossiers accordés',
});
const ECRITURE_POSIX = demande({
  arguments: { path: '/home/lea/Chantier/devis.docx' },
  folder: '/home/lea/Chantier',
  motives: [{ code: 'outside_folders', target: '/home/lea/Chantier/devis.docx' }],
});
const LIBELLES: Record<string, string> = {
  allow_once: 'Autoriser une fois',
  allow_folder: 'Autoriser tout le dossier « Chantier »',
  deny: 'Refuser',
  deny_and_stop: 'Refuser et arrêter',
};

describe('texte et boutons d’accord', () => {
  it.each<[string, EvenementDemandeAccord, Dialecte, string[]]>([
    ['un fichier du profil dans le dossier donné (Windows)', ECRITURE_WIN, 'windows', ['allow_once', 'allow_folder', 'deny', 'deny_and_stop']],
    ['un fichier du dossier personnel (Linux)', ECRITURE_POSIX, 'posix', ['allow_once', 'allow_folder', 'deny', 'deny_and_stop']],
    [
      'un fichier sous Program Files',
      demande({ folder: 'C:\\Program Files\\Outil', motives: [{ code: 'outside_folders', target: 'C:\\Program Files\\Outil\\a.ini' }] }),
      'windows',
      ['deny', 'allow_once', 'deny_and_stop'],
    ],
    [
      'un fichier sous /etc',
      demande({ folder: '/etc/outil', motives: [{ code: 'outside_folders', target: '/etc/outil/a.conf' }] }),
      'posix',
      ['deny', 'allow_once', 'deny_and_stop'],
    ],
    ['une commande, quels que soient les chemins', { ...ECRITURE_POSIX, effect_class: 'execution' }, 'posix', ['deny', 'allow_once', 'allow_folder', 'deny_and_stop']],
    [
      'deux fichiers dans deux dossiers',
      demande({
        folder: '/home/lea/A',
        motives: [
          { code: 'outside_folders', target: '/home/lea/A/x.txt' },
          { code: 'outside_folders', target: '/home/lea/A/sous/y.txt' },
        ],
      }),
      'posix',
      ['allow_once', 'deny', 'deny_and_stop'],
    ],
  ])('%s', (_nom, d, dialecte, attendu) => {
    expect(boutonsDAccord(texteDAccord(d, 'l’Assistant', t, { dialecte }))).toEqual(attendu);
  });

  it('dit où sont les fichiers de plusieurs dossiers, avec leur nombre', () => {
    const d = demande({
      folder: '/home/lea/A',
      motives: [
        { code: 'outside_folders', target: '/home/lea/A/x.txt' },
        { code: 'outside_folders', target: '/home/lea/B/y.txt' },
      ],
    });
    expect(texteDAccord(d, 'l’Assistant', t, { dialecte: 'posix' }).ou).toBe('2 fichiers dans plusieurs dossiers.');
  });

  it('nomme un sous-agent avec une capitale au titre et « au » dans la portée', () => {
    const sujet = t('chat:sousAgents.sujet', { nom: 'Lecteur de DCE' });
    const texte = texteDAccord(ECRITURE_POSIX, sujet, t, { dialecte: 'posix' });
    expect(texte.titre).toBe('Le Lecteur de DCE demande votre accord');
    expect(texte.portee).toBe(
      '« Autoriser tout le dossier » permet au Lecteur de DCE de lire et de modifier tout le dossier « Chantier », jusqu’à la fin de cette conversation.',
    );
  });

  it('lit les motifs dans la raison quand ils manquent, et réunit les usages d’une commande', () => {
    const d = demande({
      tool: 'run_powershell',
      effect_class: 'execution',
      reason: 'Cette commande sert à lister le dossier.; Cette commande sert à copier les plans; effet sortant : oui',
    });
    const texte = texteDAccord(d, 'l’Assistant', t, { dialecte: 'windows' });
    expect(texte.quoi).toBe('L’Assistant veut lancer une commande sur cet ordinateur.');
    expect(texte.pourquoi).toBe('Tout envoi sur Internet passe par votre accord. Cette commande sert à lister le dossier, et à copier les plans.');
    expect(texte.siRefus).toBe('Si vous refusez, l’Assistant continue sans cette commande. « Refuser et arrêter » arrête aussi le travail.');
  });

  it('coupe une commande citée trop longue', () => {
    const longue = 'x'.repeat(200);
    const d = demande({ tool: 'run_powershell', effect_class: 'execution', motives: [{ code: 'command', target: longue }] });
    expect(texteDAccord(d, 'a', t, { dialecte: 'posix' }).pourquoi).toContain(`«\u00a0${'x'.repeat(157)}…\u00a0»`);
  });

  it.each<[string, Dialecte, boolean]>([
    ['C:\\Users\\lea\\Documents\\a.txt', 'windows', false],
    ['C:\\Users\\lea\\AppData\\Roaming\\a.txt', 'windows', true],
    ['C:\\Users\\Public\\a.txt', 'windows', true],
    ['C:\\Users\\lea\\..\\bob\\a.txt', 'windows', true],
    ['\\\\serveur\\partage\\a.txt', 'windows', true],
    ['/home/lea/Documents/a.txt', 'posix', false],
    ['/home/lea/.ssh/id_ed25519', 'posix', true],
    ['/home/lea', 'posix', true],
    ['/opt/outil/a', 'posix', true],
    ['relatif/a.txt', 'posix', true],
  ])('%s (%s) est risqué : %s', (chemin, dialecte, risque) => {
    expect(estRisque(chemin, dialecte)).toBe(risque);
  });
});

describe('panneau d’accord', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function monter(options: { saisie?: string; derniereTouche?: number } = {}) {
    const pont = new PontFactice();
    let maintenant = 10_000;
    const coeur = new Coeur(pont, { maintenant: () => maintenant });
    const envois = new Envois(coeur, pont, t, () => maintenant);
    coeur.recevoir(ev.conversation('conv-1', []));
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1'));
    coeur.recevoir({ ...ECRITURE_POSIX, run_seq: 1 });
    coeur.recevoir(ev.finie('r1', 2, 'awaiting_confirmation'));
    if (options.saisie) envois.taper(options.saisie);
    if (options.derniereTouche !== undefined) envois.derniereTouche = options.derniereTouche;
    const rendu = render(
      <I18nextProvider i18n={i18n}>
        <form className="saisie">
          <textarea aria-label="message" />
        </form>
        <PanneauDAccord
          accord={coeur.etat.ouverte.accord!}
          auteur="l’Assistant"
          decider={(d) => envois.decider(d)}
          dialecte="posix"
          peutPrendreLeFocus={() => envois.lire().texte.trim() === '' && maintenant - envois.derniereTouche >= 2000}
          delaiAvantDecision={() => envois.delaiAvantDecision()}
        />
      </I18nextProvider>,
    );
    const avancer = (ms: number) => {
      maintenant += ms;
    };
    const decisions = () => pont.commandesEnvoyees().filter((c) => c.type === 'answer_confirmation');
    return { rendu, avancer, decisions };
  }

  it('ignore un clic 300 ms après l’arrivée de la demande, prend celui de 600 ms', () => {
    const { avancer, decisions } = monter();
    avancer(300);
    fireEvent.click(screen.getByRole('button', { name: LIBELLES.allow_once }));
    expect(decisions()).toEqual([]);
    avancer(300);
    fireEvent.click(screen.getByRole('button', { name: LIBELLES.allow_once }));
    expect(decisions()).toEqual([{ type: 'answer_confirmation', run_id: 'r1', request_id: 'q1', decision: 'allow_once' }]);
  });

  it('porte data-arme une fois la demi-seconde passée, quand un clic compte', () => {
    const { avancer, decisions } = monter();
    const panneau = screen.getByRole('region');
    expect(panneau.hasAttribute('data-arme')).toBe(false);
    avancer(499);
    act(() => vi.advanceTimersByTime(499));
    expect(panneau.hasAttribute('data-arme')).toBe(false);
    avancer(1);
    act(() => vi.advanceTimersByTime(1));
    expect(panneau.hasAttribute('data-arme')).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: LIBELLES.allow_once }));
    expect(decisions()).toHaveLength(1);
  });

  it('met les boutons dans l’ordre et donne le focus au premier quand rien ne retient l’utilisateur', () => {
    monter();
    const boutons = screen.getAllByRole('button').map((b) => b.textContent);
    expect(boutons).toEqual([LIBELLES.allow_once, LIBELLES.allow_folder, LIBELLES.deny, LIBELLES.deny_and_stop]);
    expect(document.activeElement?.textContent).toBe(LIBELLES.allow_once);
  });

  it.each([
    ['un texte tapé dans la saisie', { saisie: 'je tape' }],
    ['une touche pressée il y a une seconde', { derniereTouche: 9_000 }],
  ])('laisse le focus où il est avec %s', (_nom, options) => {
    monter(options);
    expect(document.activeElement).toBe(document.body);
  });

  it('ne prend pas le focus d’un champ hors de la saisie', () => {
    const autre = document.createElement('input');
    document.body.appendChild(autre);
    autre.focus();
    monter();
    expect(document.activeElement).toBe(autre);
    autre.remove();
  });

  it('prend le focus depuis le formulaire de saisie vide', () => {
    const form = document.createElement('form');
    form.className = 'saisie';
    const champ = document.createElement('textarea');
    form.appendChild(champ);
    document.body.appendChild(form);
    champ.focus();
    monter();
    expect(document.activeElement?.textContent).toBe(LIBELLES.allow_once);
    form.remove();
  });
});
