import { act, fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { ESPACES_GARDEES } from './aides';
import { admin, DROITS, DURAND, fichiers, monterPageEspace, PERSONNEL } from './espace-aides';

const membres = [
  { user_id: 'u-owner', name: 'Jeanne Durand', email: 'jeanne@durand.fr', role: 'owner', billing: 'space', used_cents: 12050 },
  { user_id: 'u-admin2', name: 'Marc Petit', email: 'marc@durand.fr', role: 'admin', billing: 'own' },
  { user_id: 'u-paul', name: '', email: 'paul@durand.fr', role: 'member', billing: 'space', used_cents: 990, credit_cap_cents: 500 },
  { id: 'u-lea', name: 'Léa Roux', email: 'lea@durand.fr', role: 'custom:chef' },
  { user_id: 'u-invite', name: 'Invité Externe', email: 'ext@bet.fr', role: 'guest' },
  { user_id: 'u-perdu', email: 'perdu@durand.fr', role: 'custom:ancien' },
];
const roles = [{ id: 'chef', name: 'Chef de chantier', base: 'member', permissions: { publish: 'allow', manage_roles: 'allow', manage_members: 'inherit' }, agents: ['assistant', 'memoire-technique'] }];

const onglets = () => screen.queryAllByRole('tab').map((o) => o.textContent);
const cliquer = async (element: HTMLElement) => act(async () => element.click());
const taper = (element: HTMLElement, valeur: string) => act(() => void fireEvent.change(element, { target: { value: valeur } }));
const boutonOptions = (select: HTMLElement) => [...(select as HTMLSelectElement).options].map((o) => [o.value, o.textContent, o.disabled]);

describe('cadre de la page', () => {
  it('attend le premier évènement, puis montre l’espace, sa teinte et sa note', () => {
    const { recevoir } = monterPageEspace();
    expect(screen.getByText('Chargement de l’espace…')).toBeTruthy();
    recevoir(admin({ space: { ...DURAND, color: 'rouge' }, role: 'custom:chef', perms: DROITS.member, notice: 'Invitation envoyée.' }));
    const section = screen.getByRole('region', { name: 'Espace Maçonnerie Durand' });
    expect(section.style.getPropertyValue('--teinte-espace')).toBe('color-mix(in srgb, var(--text-muted) 8%, transparent)');
    expect(within(section).getByText('MD').className).toContain('grande');
    // The header looks up no custom role.
    expect(screen.getByText('Espace partagé · votre rôle : Rôle personnalisé', ESPACES_GARDEES)).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe('Invitation envoyée.');
    expect(screen.getByText('Chargement des fichiers de l’espace…')).toBeTruthy();
  });

  it.each([
    ['le propriétaire', 'owner', ['Membres', 'Rôles', 'Invitations', 'Crédits'], false],
    ['un administrateur', 'admin', ['Membres', 'Invitations', 'Crédits'], false],
    ['un membre', 'member', [], true],
    ['un invité', 'guest', [], true],
  ] as const)('%s d’un espace d’équipe voit ses onglets ou la carte de membre', (_qui, role, attendus, carte) => {
    monterPageEspace(admin({ role }));
    expect(onglets()).toEqual(attendus);
    expect(screen.queryByRole('region', { name: 'Vos droits dans l’espace' }) !== null).toBe(carte);
  });

  it('l’espace personnel ne montre aucune administration et garde « Mon espace » traduit', () => {
    monterPageEspace(admin({ space: PERSONNEL, role: 'owner', perms: DROITS.owner }), fichiers({ space: PERSONNEL, common_files: { files: [], missing: [] } }));
    expect(onglets()).toEqual([]);
    expect(screen.queryByRole('region', { name: 'Vos droits dans l’espace' })).toBeNull();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Mon espace');
    expect(screen.getByText('Votre espace personnel : vos conversations, vos fichiers, rien n’est partagé.', ESPACES_GARDEES)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Synchroniser' })).toBeNull();
  });

  it('garde l’onglet choisi d’un évènement à l’autre, et revient au premier quand le droit se ferme', () => {
    const { recevoir } = monterPageEspace(admin({ role: 'owner' }));
    fireEvent.click(screen.getByRole('tab', { name: 'Crédits' }));
    recevoir(admin({ role: 'owner', notice: 'Budget enregistré.' }));
    expect(screen.getByRole('tab', { name: 'Crédits' }).getAttribute('aria-selected')).toBe('true');
    recevoir(admin({ role: 'owner', perms: { ...DROITS.owner, manage_billing: false } }));
    expect(onglets()).toEqual(['Membres', 'Rôles', 'Invitations']);
    expect(screen.getByRole('tab', { name: 'Membres' }).getAttribute('aria-selected')).toBe('true');
  });
});

describe('membres', () => {
  it('un administrateur n’agit ni sur le propriétaire ni sur un autre administrateur ; son choix de rôle offre les trois rôles, aucun grisé', async () => {
    const { envoyees } = monterPageEspace(admin({ role: 'admin', members: membres, roles }));
    const lignes = screen.getAllByRole('row').slice(1);
    expect(within(lignes[0]!).getByText('Propriétaire')).toBeTruthy();
    expect(within(lignes[0]!).queryByRole('combobox')).toBeNull();
    expect(within(lignes[0]!).queryByRole('button', { name: 'Retirer' })).toBeNull();
    expect((within(lignes[1]!).getByRole('combobox', { name: 'Rôle de marc@durand.fr' }) as HTMLSelectElement).disabled).toBe(true);
    expect(within(lignes[1]!).queryByRole('button', { name: 'Retirer' })).toBeNull();

    const choix = screen.getByRole('combobox', { name: 'Rôle de paul@durand.fr' }) as HTMLSelectElement;
    expect(choix.disabled).toBe(false);
    expect(boutonOptions(choix)).toEqual([
      ['admin', 'Administrateur', false],
      ['member', 'Membre', false],
      ['guest', 'Invité', false],
      ['custom:chef', 'Chef de chantier', false],
    ]);
    expect((screen.getByRole('combobox', { name: 'Rôle de lea@durand.fr' }) as HTMLSelectElement).value).toBe('custom:chef');
    // A custom role deleted since shows as such, not as the first role offered.
    const perdu = screen.getByRole('combobox', { name: 'Rôle de perdu@durand.fr' }) as HTMLSelectElement;
    expect([perdu.value, perdu.selectedOptions[0]!.textContent, perdu.selectedOptions[0]!.disabled]).toEqual(['custom:ancien', 'Rôle personnalisé', true]);
    fireEvent.change(choix, { target: { value: 'custom:chef' } });
    expect(envoyees()).toEqual([{ type: 'manage_space', action: 'set_member_role', user_id: 'u-paul', role: 'custom:chef' }]);
  });

  it('un rôle personnalisé qui gère les membres n’agit que sous son rang et ne peut donner le rôle d’administrateur', () => {
    monterPageEspace(admin({ role: 'custom:chef', perms: DROITS.admin, members: membres, roles }));
    const paul = screen.getByRole('combobox', { name: 'Rôle de paul@durand.fr' }) as HTMLSelectElement;
    expect(paul.disabled).toBe(true);
    const invite = screen.getByRole('combobox', { name: 'Rôle de ext@bet.fr' }) as HTMLSelectElement;
    expect(invite.disabled).toBe(false);
    expect(boutonOptions(invite).map(([v, , grise]) => [v, grise])).toEqual([
      ['admin', true],
      ['member', false],
      ['guest', false],
      ['custom:chef', false],
    ]);
  });

  it('la cellule de membre, les crédits du mois et qui paie', () => {
    monterPageEspace(admin({ role: 'owner', members: membres }));
    const [jeanne, , paul] = screen.getAllByRole('row').slice(1) as HTMLTableRowElement[];
    expect(jeanne!.cells[0]!.textContent).toBe('JDJeanne Durandjeanne@durand.fr');
    expect(jeanne!.cells[2]!.textContent).toBe('120,50 € · payé par l’espace');
    expect(paul!.cells[0]!.textContent).toBe('PApaul@durand.fr');
    expect((screen.getAllByRole('row')[2] as HTMLTableRowElement).cells[2]!.textContent).toBe('0,00 € · ses propres crédits');
  });

  it('retirer se confirme sur place : Annuler ne fait rien, le bouton rouge envoie', async () => {
    const { envoyees } = monterPageEspace(admin({ role: 'admin', members: membres }));
    const ligne = screen.getAllByRole('row')[3]!;
    await cliquer(within(ligne).getByRole('button', { name: 'Retirer' }));
    expect(ligne.textContent).toContain('Retirer paul@durand.fr de l’espace ? Il perd aussitôt l’accès aux fichiers et aux agents.');
    expect(document.activeElement).toBe(within(ligne).getByRole('button', { name: 'Retirer' }));
    await cliquer(within(ligne).getByRole('button', { name: 'Annuler' }));
    expect(ligne.textContent).not.toContain('Il perd aussitôt');
    expect(envoyees()).toEqual([]);
    await cliquer(within(ligne).getByRole('button', { name: 'Retirer' }));
    await cliquer(within(ligne).getByRole('button', { name: 'Retirer' }));
    expect(envoyees()).toEqual([{ type: 'manage_space', action: 'remove_member', user_id: 'u-paul' }]);
  });

  it.each([
    ['', 6],
    ['DURAND', 5],
    ['PETIT', 1],
    ['zorro', 0],
    ['léa', 1],
    ['ext@', 1],
  ])('le filtre « %s » garde %i membres', (filtre, n) => {
    monterPageEspace(admin({ role: 'owner', members: membres }));
    fireEvent.change(screen.getByPlaceholderText('Filtrer par nom ou adresse'), { target: { value: filtre } });
    expect(screen.getAllByRole('row')).toHaveLength(n + 1);
  });
});

describe('invitations', () => {
  const champ = () => screen.getByRole('textbox', { name: /Inviter par courriel/ });

  it('la même adresse deux fois, dont une en capitales, et une sans point : une valide, une invalide, bouton grisé', () => {
    const { envoyees } = monterPageEspace(admin({ role: 'admin' }));
    fireEvent.click(screen.getByRole('tab', { name: 'Invitations' }));
    taper(champ(), 'Claire@Durand.fr, claire@durand.fr;paul@durand');
    expect(screen.getByRole('alert').textContent).toBe('Adresse invalide : paul@durand');
    const bouton = screen.getByRole('button', { name: 'Inviter' }) as HTMLButtonElement;
    expect(bouton.disabled).toBe(true);
    fireEvent.submit(bouton.form!);
    expect(envoyees()).toEqual([]);
  });

  it('envoie les adresses valides, le rôle et le partage de crédits ; vide le texte et garde le reste', () => {
    const { envoyees } = monterPageEspace(admin({ role: 'admin', roles }));
    fireEvent.click(screen.getByRole('tab', { name: 'Invitations' }));
    expect((screen.getByRole('button', { name: 'Inviter' }) as HTMLButtonElement).disabled).toBe(true);
    taper(champ(), ' Claire@Durand.fr\npaul@durand.fr ; claire@durand.fr ');
    fireEvent.change(screen.getByRole('combobox', { name: 'Rôle des invités' }), { target: { value: 'guest' } });
    fireEvent.click(screen.getByRole('checkbox', { name: 'Partager mes crédits' }));
    fireEvent.click(screen.getByRole('button', { name: 'Inviter 2 personnes' }));
    expect(envoyees()).toEqual([
      { type: 'manage_space', action: 'invite', emails: ['claire@durand.fr', 'paul@durand.fr'], role: 'guest', share_credits: true },
    ]);
    expect((champ() as HTMLTextAreaElement).value).toBe('');
    expect((screen.getByRole('combobox', { name: 'Rôle des invités' }) as HTMLSelectElement).value).toBe('guest');
    expect((screen.getByRole('checkbox', { name: 'Partager mes crédits' }) as HTMLInputElement).checked).toBe(true);
  });

  it('sans droit sur les crédits, pas de partage de crédits', () => {
    monterPageEspace(admin({ role: 'admin', perms: { ...DROITS.admin, manage_billing: false } }));
    fireEvent.click(screen.getByRole('tab', { name: 'Invitations' }));
    expect(screen.queryByRole('checkbox', { name: 'Partager mes crédits' })).toBeNull();
  });

  it('liste les invitations en attente : rôle, expiration, renvoi et révocation confirmée', async () => {
    const invitations = [
      { id: 'i1', email: 'claire@durand.fr', role: 'custom:chef', expires_at: '2026-03-05T10:00:00Z' },
      { id: 'i2', email: 'paul@durand.fr', role: 'guest', expires_at: 'bientôt-peut-être' },
      { id: 'i3', email: 'zoe@durand.fr', role: 'member' },
    ];
    const { envoyees } = monterPageEspace(admin({ role: 'admin', invitations, roles }));
    fireEvent.click(screen.getByRole('tab', { name: 'Invitations' }));
    const [i1, i2, i3] = screen.getAllByRole('listitem');
    expect(i1!.textContent).toMatch(/^claire@durand\.fr Rôle personnalisé · expire le 5 mars 2026/);
    expect(i2!.textContent).toMatch(/^paul@durand\.fr Invité · expire le bientôt-pe(Renvoyer)/);
    expect(i3!.textContent).toMatch(/^zoe@durand\.fr MembreRenvoyer/);
    await cliquer(within(i2!).getByRole('button', { name: 'Renvoyer' }));
    await cliquer(within(i1!).getByRole('button', { name: 'Révoquer' }));
    expect(i1!.textContent).toContain('Révoquer cette invitation ? Le lien ne marchera plus.');
    await cliquer(within(i1!).getByRole('button', { name: 'Révoquer' }));
    expect(envoyees()).toEqual([
      { type: 'manage_space', action: 'resend_invitation', invitation_id: 'i2' },
      { type: 'manage_space', action: 'revoke_invitation', invitation_id: 'i1' },
    ]);
  });

  it('aucune invitation', () => {
    monterPageEspace(admin({ role: 'admin' }));
    fireEvent.click(screen.getByRole('tab', { name: 'Invitations' }));
    expect(screen.getByText('Aucune invitation en attente.')).toBeTruthy();
  });
});

describe('rôles', () => {
  const etat = (libelle: string) => screen.getByRole('button', { name: new RegExp(`^${libelle}\u202f: `) });
  const effet = (libelle: string) => etat(libelle).closest('tr')!.cells[2]!.textContent;

  it('crée un rôle : trois états qui tournent, leur effet selon la base, et seules les permissions réglées partent', async () => {
    const { envoyees } = monterPageEspace(admin({ role: 'owner' }));
    fireEvent.click(screen.getByRole('tab', { name: 'Rôles' }));
    await cliquer(screen.getByRole('button', { name: '+ Créer un rôle' }));
    expect(screen.queryByRole('button', { name: '+ Créer un rôle' })).toBeNull();
    expect((screen.getAllByRole('row').slice(1) as HTMLTableRowElement[]).map((r) => r.cells[0]!.firstChild!.textContent)).toEqual([
      'Gérer les membres',
      'Gérer les crédits',
      'Gérer les agents',
      'Gérer les fichiers',
      'Publier',
    ]);
    // Inherited from a member: publishing only.
    expect(['Gérer les membres', 'Publier'].map(effet)).toEqual(['Interdit', 'Permis']);
    const enregistrer = screen.getByRole('button', { name: 'Enregistrer le rôle' }) as HTMLButtonElement;
    expect(enregistrer.disabled).toBe(true);

    taper(screen.getByRole('textbox', { name: 'Nom' }), '  Chef de chantier ');
    fireEvent.click(etat('Gérer les membres'));
    expect(etat('Gérer les membres').getAttribute('aria-label')).toBe('Gérer les membres : Autorisée, changer');
    expect(effet('Gérer les membres')).toBe('Permis');
    fireEvent.click(etat('Publier'));
    fireEvent.click(etat('Publier'));
    expect(etat('Publier').textContent).toBe('Refusée');
    expect(effet('Publier')).toBe('Interdit');
    for (let i = 0; i < 3; i++) fireEvent.click(etat('Gérer les crédits'));
    expect(etat('Gérer les crédits').textContent).toBe('Héritée');
    fireEvent.change(screen.getByRole('combobox', { name: 'Rôle de base' }), { target: { value: 'admin' } });
    expect(effet('Gérer les crédits')).toBe('Permis');
    expect(effet('Publier')).toBe('Interdit');
    taper(screen.getByPlaceholderText('memoire-technique, assistant'), ' assistant,,memoire-technique  juriste ');
    await cliquer(enregistrer);
    expect(envoyees()).toEqual([
      {
        type: 'manage_space',
        action: 'create_role',
        name: 'Chef de chantier',
        base: 'admin',
        permissions: { manage_members: 'allow', publish: 'deny' },
        agents: ['assistant', 'memoire-technique', 'juriste'],
      },
    ]);
    expect(screen.getByRole('button', { name: '+ Créer un rôle' })).toBeTruthy();
  });

  it('modifie un rôle depuis ses valeurs ; la gestion des rôles n’est jamais offerte ni renvoyée', async () => {
    const { envoyees } = monterPageEspace(admin({ role: 'owner', roles }));
    fireEvent.click(screen.getByRole('tab', { name: 'Rôles' }));
    expect(screen.getAllByRole('listitem')[0]!.textContent).toMatch(/^Chef de chantier d’après Membre/);
    await cliquer(screen.getByRole('button', { name: 'Modifier' }));
    expect((screen.getByRole('textbox', { name: 'Nom' }) as HTMLInputElement).value).toBe('Chef de chantier');
    expect((screen.getByPlaceholderText('memoire-technique, assistant') as HTMLInputElement).value).toBe('assistant, memoire-technique');
    expect(etat('Publier').textContent).toBe('Autorisée');
    expect(screen.queryByRole('button', { name: /^Gérer les rôles/ })).toBeNull();
    fireEvent.click(etat('Publier'));
    fireEvent.click(etat('Gérer les agents'));
    await cliquer(screen.getByRole('button', { name: 'Enregistrer le rôle' }));
    expect(envoyees()).toEqual([
      {
        type: 'manage_space',
        action: 'update_role',
        role_id: 'chef',
        name: 'Chef de chantier',
        base: 'member',
        permissions: { manage_agents: 'allow', publish: 'deny' },
        agents: ['assistant', 'memoire-technique'],
      },
    ]);
  });

  it('Annuler ferme l’éditeur sans rien envoyer ; supprimer se confirme', async () => {
    const { envoyees } = monterPageEspace(admin({ role: 'owner', roles }));
    fireEvent.click(screen.getByRole('tab', { name: 'Rôles' }));
    await cliquer(screen.getByRole('button', { name: 'Modifier' }));
    await cliquer(screen.getByRole('button', { name: 'Annuler' }));
    expect(screen.queryByRole('button', { name: 'Enregistrer le rôle' })).toBeNull();
    await cliquer(screen.getByRole('button', { name: 'Supprimer' }));
    expect(screen.getByText('Supprimer le rôle « Chef de chantier » ? Ses membres reprennent le rôle de base.', ESPACES_GARDEES)).toBeTruthy();
    await cliquer(screen.getByRole('button', { name: 'Supprimer' }));
    expect(envoyees()).toEqual([{ type: 'manage_space', action: 'delete_role', role_id: 'chef' }]);
  });
});

describe('crédits', () => {
  const ouvrir = (champs: Parameters<typeof admin>[0] = {}) => {
    const banc = monterPageEspace(admin({ role: 'owner', members: membres, credits: { used_cents: 123456 }, ...champs }));
    fireEvent.click(screen.getByRole('tab', { name: 'Crédits' }));
    return banc;
  };

  it('la consommation du mois et le budget absent', () => {
    ouvrir();
    const ligne = screen.getByText('consommés ce mois · budget : Sans plafond', { exact: false });
    expect(ligne.textContent).toBe('1\u202f234,56 € consommés ce mois · budget\u202f: Sans plafond');
    expect(ligne.querySelector('strong')!.textContent).toBe('1\u202f234,56 €');
  });

  it.each([
    ['1,5', { budget_cents: 150 }],
    ['', { budget_cents: null }],
    ['-3', null],
    ['abc', null],
  ] as const)('le budget « %s »', (texte, attendu) => {
    const { envoyees } = ouvrir();
    const champ = screen.getByRole('textbox', { name: 'Budget mensuel de l’espace (€, vide : sans plafond)' }) as HTMLInputElement;
    taper(champ, texte);
    const bouton = screen.getByRole('button', { name: 'Enregistrer' }) as HTMLButtonElement;
    expect(bouton.disabled).toBe(attendu === null);
    fireEvent.submit(bouton.form!);
    expect(envoyees()).toEqual(attendu === null ? [] : [{ type: 'manage_space', action: 'set_budget', ...attendu }]);
    expect(champ.value).toBe(attendu === null ? texte : '');
  });

  it('qui paie : le choix envoie ; le plafond n’existe que quand l’espace paie', () => {
    const { envoyees } = ouvrir();
    const lignes = screen.getAllByRole('table')[0]!.querySelectorAll('tbody tr');
    expect(lignes[1]!.querySelectorAll('td')[2]!.textContent).toBe('—');
    expect((screen.getByRole('combobox', { name: 'Paiement de marc@durand.fr' }) as HTMLSelectElement).value).toBe('own');
    fireEvent.change(screen.getByRole('combobox', { name: 'Paiement de marc@durand.fr' }), { target: { value: 'space' } });
    expect(envoyees()).toEqual([{ type: 'manage_space', action: 'set_member_billing', user_id: 'u-admin2', billing: 'space' }]);
    expect((screen.getByRole('textbox', { name: 'Plafond de jeanne@durand.fr (€)' }) as HTMLInputElement).value).toBe('');
    expect(lignes[0]!.querySelectorAll('td')[3]!.textContent).toBe('120,50 €');
  });

  it.each([
    ['5', []],
    ['5,00', []],
    ['abc', []],
    ['-1', []],
    ['7,5', [750]],
    ['', [null]],
  ] as const)('le plafond de 5 € devenu « %s » en quittant le champ', (texte, envois) => {
    const { envoyees } = ouvrir();
    const champ = screen.getByRole('textbox', { name: 'Plafond de paul@durand.fr (€)' }) as HTMLInputElement;
    expect(champ.value).toBe('5');
    taper(champ, texte);
    fireEvent.blur(champ);
    expect(envoyees()).toEqual(envois.map((c) => ({ type: 'manage_space', action: 'set_member_cap', user_id: 'u-paul', credit_cap_cents: c })));
  });

  it('les demandes d’augmentation : accorder, refuser, ou aucune', async () => {
    const demandes = [
      { id: 'd1', email: 'paul@durand.fr', amount_cents: 2000, reason: 'chantier Martin' },
      { id: 'd2', email: 'lea@durand.fr', amount_cents: 550 },
    ];
    const { envoyees, recevoir } = ouvrir({ credit_requests: demandes });
    const [d1, d2] = screen.getAllByRole('listitem');
    expect(d1!.textContent).toBe('paul@durand.fr demande 20,00 € — chantier MartinAccorderRefuser');
    expect(d2!.textContent).toBe('lea@durand.fr demande 5,50 €AccorderRefuser');
    await cliquer(within(d1!).getByRole('button', { name: 'Accorder' }));
    await cliquer(within(d2!).getByRole('button', { name: 'Refuser' }));
    expect(envoyees()).toEqual([
      { type: 'manage_space', action: 'answer_credit_request', request_id: 'd1', approve: true },
      { type: 'manage_space', action: 'answer_credit_request', request_id: 'd2', approve: false },
    ]);
    recevoir(admin({ role: 'owner', credit_requests: [] }));
    expect(screen.getByText('Aucune demande en attente.')).toBeTruthy();
  });
});

describe('carte de membre', () => {
  it.each([
    ['own', null, 'Vous utilisez vos propres crédits.'],
    ['space', null, 'L’espace paie vos crédits (plafond mensuel : Sans plafond).'],
    ['space', 2500, 'L’espace paie vos crédits (plafond mensuel : 25,00 €).'],
  ] as const)('qui paie (%s, plafond %s)', (billing, cap, texte) => {
    monterPageEspace(admin({ role: 'member', perms: { ...DROITS.member, billing, credit_cap_cents: cap } }));
    const carte = screen.getByRole('region', { name: 'Vos droits dans l’espace' });
    expect(carte.querySelector('p')!.textContent).toBe(`Votre rôle\u202f: Membre. ${texte}`);
    expect(carte.querySelector('strong')!.textContent).toBe('Membre');
  });

  it.each([
    ['0', null],
    ['', null],
    ['abc', null],
    ['-2', null],
    ['12,5', 1250],
  ] as const)('demander « %s » de crédits', (texte, centimes) => {
    const { envoyees } = monterPageEspace(admin({ role: 'guest' }));
    const champ = screen.getByRole('textbox', { name: 'Demander plus de crédits (€)' }) as HTMLInputElement;
    taper(champ, texte);
    const bouton = screen.getByRole('button', { name: 'Demander l’accès' }) as HTMLButtonElement;
    expect(bouton.disabled).toBe(centimes === null);
    fireEvent.submit(bouton.form!);
    expect(envoyees()).toEqual(centimes === null ? [] : [{ type: 'manage_space', action: 'request_credits', amount_cents: centimes }]);
    expect(champ.value).toBe(centimes === null ? texte : '');
  });
});
