import { act, fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { EvenementParType, ProfilEntreprise } from '../src/contrat/genere';
import { PageProfil } from '../src/vues/profil/PageProfil';
import {
  dateDeMiseAJour,
  depassement,
  estUneImage,
  lireEffectifAffecte,
  lireEffectifTotal,
  normaliserProfil,
} from '../src/vues/profil/profil';
import { ev } from './aides';
import { DURAND, espaces, monterUnePage } from './espace-aides';

let seq = 1000;
function profil(profile: ProfilEntreprise = {}, files: EvenementParType['profile']['files'] = []): EvenementParType['profile'] {
  return {
    type: 'profile',
    seq: seq++,
    command_id: null as never,
    profile,
    sections: { identite: 'Identité', effectifs: 'Effectifs', chiffres: 'Chiffres clés', references: 'Références' },
    files,
    refused: [],
  };
}

const champ = (nom: string) => screen.getByLabelText(nom) as HTMLInputElement;
const saisir = (nom: string, valeur: string) => fireEvent.change(champ(nom), { target: { value: valeur } });
const enregistrer = () => act(() => screen.getByRole('button', { name: 'Enregistrer' }).click());
const envoisDeProfil = (envoyees: () => Array<{ type: string }>) => envoyees().filter((c) => c.type === 'set_profile');

describe('règles du profil', () => {
  it.each([
    ['-2', 0],
    ['3.6', 4],
    ['3,4', 3],
    ['abc', null],
    ['', null],
    ['  ', null],
    ['12', 12],
  ])('« Effectif affecté » saisi %j donne %j', (texte, attendu) => {
    expect(lireEffectifAffecte(texte)).toBe(attendu);
  });

  it.each([
    ['', { valeur: null }],
    ['0', { valeur: 0 }],
    ['14', { valeur: 14 }],
    ['-2', { refus: true }],
    ['3.6', { refus: true }],
    ['abc', { refus: true }],
  ])('« Effectif total » saisi %j donne %j', (texte, attendu) => {
    expect(lireEffectifTotal(texte)).toEqual(attendu);
  });

  it('nettoie l’équipe affectée, les habilitations et les listes, et envoie le reste tel quel', () => {
    const sortie = normaliserProfil({
      mis_a_jour: { identite: '2026-03-01' },
      equipe_affectee: { encadrant: '  ', detail: '', effectif: null, personnes: [{ role: ' ', nom: '', habilitations: '' }] },
      habilitations: [
        { personne: 'Paul', intitule: '  ', validite: '2027' },
        { personne: ' Lina ', intitule: ' B0-H0V ', validite: '' },
      ],
      produits: ['Placo', '', '  ', ' Knauf '],
      references: [{ client: '', objet: '', periode: '', montant: '' }],
    });
    expect(sortie).toEqual({
      habilitations: [{ personne: 'Lina', intitule: 'B0-H0V', validite: '' }],
      produits: ['Placo', ' Knauf '],
      references: [{ client: '', objet: '', periode: '', montant: '' }],
    });
  });

  it('garde une équipe affectée qui a un effectif, même sans personne, et rejette un effectif négatif', () => {
    expect(normaliserProfil({ equipe_affectee: { effectif: 0 } }).equipe_affectee).toEqual({
      encadrant: '',
      effectif: 0,
      detail: '',
      personnes: [],
    });
    expect(normaliserProfil({ equipe_affectee: { effectif: -1, encadrant: 'Luc' } }).equipe_affectee?.effectif).toBeNull();
  });

  it('repère un texte trop long par son chemin et plus de 200 habilitations', () => {
    expect(depassement({ effectifs: { detail: 'x'.repeat(2000) } })).toBeNull();
    expect(depassement({ effectifs: { detail: 'é'.repeat(2001) } })).toEqual({
      genre: 'longueur',
      section: 'effectifs',
      chemin: ['detail'],
    });
    expect(depassement({ references: [{}, { objet: 'y'.repeat(2001) }] })).toMatchObject({ chemin: ['1', 'objet'] });
    const rangees = Array.from({ length: 201 }, () => ({ intitule: 'B0' }));
    expect(depassement({ habilitations: rangees })).toEqual({ genre: 'habilitations', nombre: 201 });
    expect(depassement({ habilitations: rangees.slice(1) })).toBeNull();
  });

  it.each([
    ['2026-03-01', '01/03/2026'],
    ['2026-03-01T23:30:00+02:00', '01/03/2026'],
    ['mars 2026', 'mars 2026'],
  ])('date de mise à jour %j', (texte, attendu) => {
    expect(dateDeMiseAJour('fr', texte)).toBe(attendu);
  });

  it.each([
    ['chantier.JPG', true],
    ['a.jpeg', true],
    ['logo.png', true],
    ['kbis.pdf', false],
    ['photo.jpg.txt', false],
  ])('%s demande une description : %j', (nom, attendu) => {
    expect(estUneImage(nom)).toBe(attendu);
  });
});

describe('page du profil', () => {
  it('montre le refus de la lecture à la place de la ligne de chargement, sans rien au fil', async () => {
    const { coeur, recevoir } = monterUnePage(PageProfil);
    expect(screen.getByText('Chargement du profil…')).toBeTruthy();
    await act(async () => coeur.aller('profil'));
    recevoir(ev.erreur('invalid_command', "ce runtime ne sert pas de profil d'entreprise", 'cmd-1'));
    expect(screen.queryByText('Chargement du profil…')).toBeNull();
    expect(screen.getByRole('alert').textContent).toBe(
      "Cette page n’a pas pu être chargée : ce runtime ne sert pas de profil d'entreprise",
    );
    expect(coeur.etat.ouverte.fil).toEqual([]);
  });

  it('titre par l’espace actif, dates de mise à jour, descriptions pour les seules photos', () => {
    monterUnePage(PageProfil, [
      espaces({ active: DURAND }),
      profil({ mis_a_jour: { identite: '2026-03-01', chiffres: 'hier' } }, [
        { name: 'Kbis.pdf', path: '/p/Kbis.pdf', size: 1 },
        { name: 'Chantier.JPG', path: '/p/Chantier.JPG', size: 1 },
      ]),
    ]);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Profil de l’entreprise — Maçonnerie Durand');
    expect(screen.getByRole('heading', { name: /^Identité/ }).textContent).toBe('Identité — dernière mise à jour le 01/03/2026');
    expect(screen.getByRole('heading', { name: /^Chiffres/ }).textContent).toBe('Chiffres clés — dernière mise à jour le hier');
    expect(screen.getByRole('heading', { name: 'Équipe affectée au marché' })).toBeTruthy();
    expect(screen.getByLabelText('Ce que montre Chantier.JPG')).toBeTruthy();
    expect(screen.queryByLabelText('Ce que montre Kbis.pdf')).toBeNull();
  });

  it('refuse « Effectif total » non entier en nommant le champ, sans rien envoyer ni perdre la saisie', async () => {
    const { envoyees } = monterUnePage(PageProfil, [profil({ identite: { raison_sociale: 'Durand' } })]);
    saisir('Raison sociale', 'Durand & fils');
    for (const mauvais of ['3.6', '-2']) {
      saisir('Effectif total', mauvais);
      await enregistrer();
      expect(screen.getByRole('alert').textContent).toBe(
        '« Effectif total » : indiquez un nombre entier, zéro ou plus. Rien n’a été enregistré.',
      );
    }
    expect(envoisDeProfil(envoyees)).toEqual([]);
    expect(champ('Raison sociale').value).toBe('Durand & fils');
    expect(champ('Effectif total').value).toBe('-2');
  });

  it('envoie le profil normalisé : effectif affecté arrondi, habilitation sans titre retirée, dates jamais renvoyées', async () => {
    const { envoyees } = monterUnePage(PageProfil, [
      profil({ mis_a_jour: { identite: '2026-03-01' }, habilitations: [{ personne: 'Paul', intitule: 'B0' }] }),
    ]);
    saisir('Effectif total', '12');
    saisir('Effectif affecté', '3.6');
    const habilitations = screen.getByRole('group', { name: 'Titres des personnes' });
    fireEvent.change(within(habilitations).getByLabelText('Intitulé (ex. B0-H0V, amiante SS4 encadrant)'), {
      target: { value: ' ' },
    });
    await act(async () => within(habilitations).getByRole('button', { name: 'Ajouter' }).click());
    const rangees = within(habilitations).getAllByLabelText('Personne');
    fireEvent.change(rangees[1]!, { target: { value: 'Lina' } });
    fireEvent.change(within(habilitations).getAllByLabelText('Intitulé (ex. B0-H0V, amiante SS4 encadrant)')[1]!, {
      target: { value: 'H0V' },
    });
    await enregistrer();
    expect(envoisDeProfil(envoyees)).toEqual([
      {
        type: 'set_profile',
        profile: {
          habilitations: [{ personne: 'Lina', intitule: 'H0V', validite: '' }],
          effectifs: { total: 12 },
          equipe_affectee: { encadrant: '', effectif: 4, detail: '', personnes: [] },
        },
      },
    ]);
  });

  it('une section équipe affectée vide n’est pas envoyée', async () => {
    const { envoyees } = monterUnePage(PageProfil, [profil({ identite: { siret: '1' } })]);
    saisir('Effectif affecté', '');
    await enregistrer();
    expect(envoisDeProfil(envoyees)).toEqual([{ type: 'set_profile', profile: { identite: { siret: '1' } } }]);
  });

  it('refuse un « Détail » de 2 001 caractères et 201 habilitations avant l’envoi', async () => {
    const { envoyees, recevoir } = monterUnePage(PageProfil, [profil()]);
    saisir('Détail (ouvriers, apprentis, administratif…)', 'x'.repeat(2001));
    await enregistrer();
    expect(screen.getByRole('alert').textContent).toBe(
      '« Détail (ouvriers, apprentis, administratif…) » dépasse 2 000 caractères : raccourcissez-le. Rien n’a été enregistré.',
    );
    recevoir(profil({ habilitations: Array.from({ length: 201 }, (_v, i) => ({ intitule: `T${i}` })) }));
    await enregistrer();
    expect(screen.getByRole('alert').textContent).toBe(
      'Les titres des personnes sont limités à 200 lignes. Rien n’a été enregistré.',
    );
    expect(envoisDeProfil(envoyees)).toEqual([]);
  });

  it('un enregistrement refusé par le runtime s’affiche sur la page et garde la saisie', async () => {
    const { coeur, recevoir, pont } = monterUnePage(PageProfil, [profil()]);
    pont.repondre('envoyer_commande', () => 'cmd-77');
    saisir('SIRET', '123');
    await enregistrer();
    recevoir(ev.erreur('invalid_command', 'profil invalide : siret', 'cmd-77'));
    expect(screen.getByRole('alert').textContent).toBe('Rien n’a été enregistré : profil invalide : siret');
    expect(champ('SIRET').value).toBe('123');
    expect(coeur.etat.ouverte.fil).toEqual([]);
  });

  it('un nouveau profil remplace le formulaire et sa saisie non enregistrée', () => {
    const { recevoir } = monterUnePage(PageProfil, [profil({ identite: { dirigeant: 'A' } })]);
    saisir('Dirigeant', 'en cours de frappe');
    recevoir(profil({ identite: { dirigeant: 'B' } }));
    expect(champ('Dirigeant').value).toBe('B');
  });

  it('les listes s’éditent une ligne par élément, et « Ouvrir les fichiers de l’espace » mène à l’espace', async () => {
    const { coeur, envoyees } = monterUnePage(PageProfil, [profil({ methodes: ['Tri', 'Pose'] })]);
    expect((screen.getByLabelText('Méthodes (une par ligne)') as HTMLTextAreaElement).value).toBe('Tri\nPose');
    await act(async () => screen.getByRole('button', { name: 'Ouvrir les fichiers de l’espace' }).click());
    expect(coeur.etat.page).toBe('espace');
    expect(envoyees().map((c) => c.type)).toEqual(['get_space_admin', 'get_space_files']);
  });
});
