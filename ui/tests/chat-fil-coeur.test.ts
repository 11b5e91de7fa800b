import { describe, expect, it } from 'vitest';
import { Coeur } from '../src/coeur/coeur';
import { PontFactice } from '../src/pont/factice';
import { enregistrerSousDe } from '../src/chat/fil/gestes';
import { ImagesManuelles, ev } from './aides';

function banc() {
  const images = new ImagesManuelles();
  const coeur = new Coeur(new PontFactice(), { images, maintenant: () => 1000 });
  coeur.recevoir(ev.conversation('conv-1', []));
  coeur.recevoir(ev.demarree('r1', 0, 'conv-1'));
  const reponses = () => coeur.etat.ouverte.fil.filter((e) => e.genre === 'assistant').map((e) => (e.genre === 'assistant' ? [e.texte, e.enCours] : []));
  return { images, coeur, reponses };
}

describe('morceaux reçus par le cœur', () => {
  it('applique en une image les morceaux arrivés après un effacement', () => {
    const { images, coeur, reponses } = banc();
    coeur.recevoir(ev.delta('r1', 'Premier jet'));
    images.tirer();
    coeur.recevoir(ev.effacement('r1'));
    coeur.recevoir(ev.delta('r1', 'Re'));
    coeur.recevoir(ev.delta('r1', 'prise'));
    expect(reponses()).toEqual([['Premier jet', true]]);
    images.tirer();
    expect(reponses()).toEqual([['Reprise', true]]);
  });

  it.each([
    ['un texte final remplace les morceaux', ev.texte('r1', 1, 'Bonjour à tous'), [['Bonjour à tous', false]]],
    ['une fin en erreur efface la réponse à moitié écrite', ev.finie('r1', 1, 'error'), []],
    ['une fin terminée garde ce qui a été écrit', ev.finie('r1', 1, 'done'), [['Bonjour', false]]],
  ])('%s, sans attendre l’image suivante', (_nom, evenement, attendu) => {
    const { images, coeur, reponses } = banc();
    coeur.recevoir(ev.delta('r1', 'Bon'));
    coeur.recevoir(ev.delta('r1', 'jour'));
    coeur.recevoir(evenement);
    expect(reponses()).toEqual(attendu);
    expect(images.enAttente.size).toBe(0);
  });
});

describe('« Enregistrer sous… » d’un livrable', () => {
  const attendre = () => new Promise((r) => setTimeout(r, 0));

  it.each([
    ['une destination choisie devient save_file_as', '/home/claire/Bureau/devis.pdf', [{ type: 'save_file_as', path: '/doc/devis.pdf', destination: '/home/claire/Bureau/devis.pdf' }]],
    ['un dialogue annulé n’envoie rien', null, []],
  ] as const)('%s', async (_cas, choix, attendu) => {
    const pont = new PontFactice();
    pont.repondre('plugin:dialog|save', () => choix);
    const coeur = new Coeur(pont, { images: new ImagesManuelles(), maintenant: () => 1000 });
    enregistrerSousDe(coeur, pont)('/doc/devis.pdf');
    await attendre();
    await attendre();
    expect(pont.appels.find((a) => a.commande === 'plugin:dialog|save')?.args).toEqual({ options: { defaultPath: '/doc/devis.pdf' } });
    expect(pont.commandesEnvoyees().filter((c) => c.type === 'save_file_as')).toEqual(attendu);
  });

  it('un dialogue en échec le dit dans le fil', async () => {
    const pont = new PontFactice();
    pont.repondre('plugin:dialog|save', () => {
      throw 'dialogue indisponible';
    });
    const coeur = new Coeur(pont, { images: new ImagesManuelles(), maintenant: () => 1000 });
    enregistrerSousDe(coeur, pont)('/doc/devis.pdf');
    await attendre();
    await attendre();
    expect(coeur.etat.ouverte.fil.some((e) => e.genre === 'erreur' && e.texte.includes('dialogue indisponible'))).toBe(true);
  });
});
