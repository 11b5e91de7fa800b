import { describe, expect, it } from 'vitest';
import { creerTraduction } from '../src/textes/langue';
import { filtrer, iconeDe, nomDAgent, texteCherche } from '../src/vues/productions/productions';
import { miseEnPagePossible } from '../src/vues/fichiers/GestesDeFichier';

const fr = creerTraduction('fr').t;
const en = creerTraduction('en').t;

describe('icône d’une production', () => {
  it.each([
    ['Chantier', 'folder', '📁'],
    ['Chantier.pdf', 'folder', '📁'],
    ['visite.MP4', 'file', '🎬'],
    ['clip.webm', 'file', '🎬'],
    ['façade.JPEG', 'file', '🖼️'],
    ['plan.svg', 'file', '🖼️'],
    ['devis.pdf', 'file', '📄'],
    ['note.Docx', 'file', '📄'],
    ['lisez-moi.md', 'file', '📄'],
    ['suivi.xlsx', 'file', '📊'],
    ['export.CSV', 'file', '📊'],
    ['réunion.pptx', 'file', '📽️'],
    ['archive.zip', 'file', '📎'],
    ['sans-extension', 'file', '📎'],
    ['pdf', 'file', '📎'],
    ['image.png.bak', 'file', '📎'],
  ] as const)('%s (%s) → %s', (name, kind, icone) => {
    expect(iconeDe({ name, kind })).toBe(icone);
  });
});

describe('nom de l’agent d’une production', () => {
  const membres = [
    { id: 'm1', template: 'chef-de-projet', name: 'Chef de projet' },
    { id: 'm2', template: 'assistant', name: 'Paulette' },
  ];
  it.each([
    ['un membre intégré, traduit', en, 'm1', en('fiches:chef_de_projet.nom')],
    ['un nom choisi reste', en, 'm2', 'Paulette'],
    ['un agent renvoyé de l’équipe', fr, 'm9', 'L’agent'],
    ['aucun agent', fr, null, 'L’agent'],
    ['en anglais', en, 'm9', 'The agent'],
  ] as const)('%s', (_cas, t, agent, attendu) => {
    expect(nomDAgent(t, membres, agent)).toBe(attendu);
  });

  it('sans équipe reçue, l’agent reste anonyme', () => {
    expect(nomDAgent(fr, undefined, 'm1')).toBe('L’agent');
  });
});

describe('filtre des productions', () => {
  const entrees = [
    { name: 'Devis-Martin.pdf', conversation_title: 'Salle des fêtes', agent: 'Chef de projet' },
    { name: 'affiche.png', conversation_title: 'Portes ouvertes', agent: 'Graphiste' },
    { name: 'Relance.docx', conversation_title: 'Impayés MARTIN', agent: "L'agent" },
  ];
  const textes = entrees.map((e) => texteCherche(e, e.agent));
  it.each([
    ['vide', '', [0, 1, 2]],
    ['blancs seuls', '   ', [0, 1, 2]],
    ['nom du fichier, casse ignorée', 'DEVIS', [0]],
    ['titre de la conversation', 'portes ouv', [1]],
    ['nom affiché de l’agent', 'graphiste', [1]],
    ['plusieurs champs à la fois', 'martin', [0, 2]],
    ['entouré de blancs', '  salle ', [0]],
    ['à cheval sur le nom et le titre, joints par un blanc', 'pdf salle', [0]],
    ['à cheval sur le titre et l’agent', 'fêtes chef', [0]],
    ['aucune', 'facture', []],
  ] as const)('%s : « %s »', (_cas, filtre, attendues) => {
    expect(filtrer(entrees, textes, filtre)).toEqual(attendues.map((i) => entrees[i]));
  });
});

describe('« Mise en page » d’un chemin', () => {
  it.each([
    ['/d/devis.pdf', true],
    ['/d/NOTE.DOCX', true],
    ['/d/Memo.Pdf', true],
    ['/d/vieux.doc', false],
    ['/d/suivi.xlsx', false],
    ['/d/pdf', false],
    ['/d/devis.pdf.txt', false],
  ] as const)('%s → %s', (chemin, attendu) => {
    expect(miseEnPagePossible(chemin)).toBe(attendu);
  });
});
