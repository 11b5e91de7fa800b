import '../../styles/espace.css';
import { useMemo, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import type { EvenementParType } from '../../contrat/genere';
import { nomDEspace } from '../../textes/libelles';
import { useEtat, useServices } from '../contexte';
import { Onglets } from '../Onglets';
import { RefusDePage, useRefusDePage } from '../RefusDePage';
import { CarteDeMembre, OngletCredits, OngletInvitations, OngletMembres, OngletRoles } from './Administration';
import type { ActionsDEspace } from './communs';
import { FichiersDeLEspace } from './Fichiers';
import { Pastille } from './Pastille';
import { libelleDeRole, lireMembres, lireRoles, teinte, type Membre } from './regles';

export type Onglet = 'membres' | 'roles' | 'invitations' | 'credits';

/** The tabs the user's rights open, in their order; none outside a team workspace. */
export function ongletsOuverts(admin: Pick<EvenementParType['space_admin'], 'space' | 'perms'>): Onglet[] {
  if (admin.space.kind !== 'team') return [];
  const { perms } = admin;
  const onglets: Onglet[] = [];
  if (perms.manage_members) onglets.push('membres');
  if (perms.manage_roles) onglets.push('roles');
  if (perms.manage_members) onglets.push('invitations');
  if (perms.manage_billing) onglets.push('credits');
  return onglets;
}

function Administration({
  admin,
  membres,
  actions,
}: {
  admin: EvenementParType['space_admin'];
  membres: readonly Membre[];
  actions: ActionsDEspace;
}) {
  const { t } = useTranslation();
  const [choisi, setChoisi] = useState<Onglet | null>(null);
  const roles = useMemo(() => lireRoles(admin.roles), [admin.roles]);
  const onglets = ongletsOuverts(admin);
  const [premier] = onglets;
  if (admin.space.kind !== 'team') return null;
  if (premier === undefined) return <CarteDeMembre admin={admin} gerer={actions.gerer} />;
  // The chosen tab stays while the page is open, unless the rights close it.
  const onglet = choisi !== null && onglets.includes(choisi) ? choisi : premier;
  return (
    <>
      <Onglets
        libelle={t('espace:page.administration')}
        onglets={onglets}
        actif={onglet}
        choisir={setChoisi}
        titre={(o) => t(`espace:onglet.${o}`)}
        classeDuPanneau="panneau-espace"
      >
        {onglet === 'membres' && <OngletMembres membres={membres} roleDeLUtilisateur={admin.role} roles={roles} gerer={actions.gerer} />}
        {onglet === 'roles' && <OngletRoles roles={roles} gerer={actions.gerer} />}
        {onglet === 'invitations' && <OngletInvitations admin={admin} roles={roles} gerer={actions.gerer} />}
        {onglet === 'credits' && <OngletCredits admin={admin} membres={membres} gerer={actions.gerer} />}
      </Onglets>
    </>
  );
}

/** The workspace page: the active workspace, its administration as far as the rights go, and its files. */
export function PageEspace() {
  const { coeur } = useServices();
  const etat = useEtat();
  const { t } = useTranslation();
  const admin = etat.derniers.space_admin;
  const fichiers = etat.derniers.space_files;

  const actions = useMemo<ActionsDEspace>(
    () => ({
      gerer: (champs) => void coeur.envoyer({ type: 'manage_space', ...champs }),
      gererFichiers: (champs) => void coeur.envoyer({ type: 'manage_space_files', ...champs }),
      synchroniser: () => void coeur.envoyer({ type: 'get_space_files', sync: true }),
      retirerFichierCommun: (chemin) =>
        void (async () => {
          await coeur.envoyer({ type: 'remove_common_file', path: chemin });
          await coeur.envoyer({ type: 'get_space_files' });
        })(),
    }),
    [coeur],
  );
  const membres = useMemo(() => lireMembres(admin?.members), [admin?.members]);
  const lectureRefusee = useRefusDePage('espace', ['get_space_admin']).length > 0;

  if (!admin) {
    return (
      <>
        <RefusDePage page="espace" />
        {!lectureRefusee && <p className="chargement">{t('espace:page.chargement')}</p>}
      </>
    );
  }
  const { space } = admin;
  const nom = nomDEspace(t, space);
  const equipe = space.kind === 'team';
  const style = { '--teinte-espace': teinte(space.color, 8) } as CSSProperties;
  return (
    <section className="page-espace-cadre" aria-label={t('espace:page.titre', { nom })} style={style}>
      <header className="tete-espace">
        <Pastille couleur={space.color} nom={nom} grande />
        <div>
          <h1>{nom}</h1>
          <p>{equipe ? t('espace:page.partage', { role: libelleDeRole(t, admin.role) }) : t('espace:page.personnel')}</p>
        </div>
      </header>
      {admin.notice && (
        <p className="notice" role="status">
          {admin.notice}
        </p>
      )}
      <RefusDePage page="espace" />
      <Administration admin={admin} membres={membres} actions={actions} />
      <h2>
        {t('espace:page.fichiers')}
        {equipe && (
          <button type="button" className="lien" onClick={actions.synchroniser}>
            {t('espace:page.synchroniser')}
          </button>
        )}
      </h2>
      {fichiers?.notice && (
        <p className="notice" role="status">
          {fichiers.notice}
        </p>
      )}
      <FichiersDeLEspace fichiers={fichiers} membres={membres} actions={actions} />
    </section>
  );
}
