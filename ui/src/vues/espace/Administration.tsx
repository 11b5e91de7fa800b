import { memo, useDeferredValue, useMemo, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { CodeBaseDeRole, CodeFacturation, CodeValeurDePermission, EvenementParType } from '../../contrat/genere';
import type { TFunction } from 'i18next';
import { formaterDate } from '../../textes/formats';
import type { Langue } from '../../textes/langue';
import { TexteRiche } from '../TexteRiche';
import { ConfirmationEnLigne, SelectDeRole, useLangue, type ChampsDeGestion } from './communs';
import {
  BASES_DE_ROLE,
  chaine,
  effetDePermission,
  etatSuivant,
  filtrerMembres,
  initiales,
  libelleDeRole,
  liste,
  lireAdresses,
  lireAgents,
  lireMontant,
  montant,
  nombre,
  PERMISSIONS_OFFERTES,
  peutAgirSur,
  TEXTE_DE_PERMISSION,
  texteDePlafond,
  type CleDePermission,
  type Membre,
  type RolePersonnalise,
} from './regles';

type Gerer = (champs: ChampsDeGestion) => void;

// ---- members ----

// A thousand rows: each takes the translation from the table rather than subscribing itself.
const LigneDeMembre = memo(function LigneDeMembre({
  t,
  langue,
  membre,
  roleDeLUtilisateur,
  roles,
  gerer,
}: {
  t: TFunction;
  langue: Langue;
  membre: Membre;
  roleDeLUtilisateur: string;
  roles: readonly RolePersonnalise[];
  gerer: Gerer;
}) {
  const agir = peutAgirSur(roleDeLUtilisateur, membre.role);
  const proprietaire = membre.role === 'owner';
  return (
    <tr>
      <td>
        <span className="membre-espace">
          <span className="avatar" aria-hidden="true">
            {initiales(membre.nom || membre.email)}
          </span>
          <span>
            {membre.nom || membre.email}
            {membre.nom !== '' && <small>{membre.email}</small>}
          </span>
        </span>
      </td>
      <td>
        {proprietaire ? (
          t('espace:role.owner')
        ) : (
          <SelectDeRole
            t={t}
            libelle={t('espace:membres.roleDe', { email: membre.email })}
            valeur={membre.role}
            roleDeLUtilisateur={roleDeLUtilisateur}
            roles={roles}
            desactive={!agir}
            changer={(role) => gerer({ action: 'set_member_role', user_id: membre.id, role })}
          />
        )}
      </td>
      <td>
        {montant(t, langue, membre.consomme)} ·{' '}
        {membre.paiement === 'space' ? t('espace:membres.payeParLEspace') : t('espace:membres.sesCredits')}
      </td>
      <td>
        {!proprietaire && agir && (
          <ConfirmationEnLigne
            annuler={t('commun:action.annuler')}
            libelle={t('commun:action.retirer')}
            question={t('espace:membres.retirerQuestion', { email: membre.email })}
            agir={() => gerer({ action: 'remove_member', user_id: membre.id })}
          />
        )}
      </td>
    </tr>
  );
});

/** About a screenful: what the members tab draws before the rest of a long list. */
export const PREMIERES_LIGNES = 40;

export function OngletMembres({
  membres,
  roleDeLUtilisateur,
  roles,
  gerer,
}: {
  membres: readonly Membre[];
  roleDeLUtilisateur: string;
  roles: readonly RolePersonnalise[];
  gerer: Gerer;
}) {
  const { t } = useTranslation();
  const langue = useLangue();
  const [filtre, setFiltre] = useState('');
  // The field answers at once; the table follows in the background, in slices
  // that leave the frame to the keyboard. The tab first shows a screenful of
  // rows, and the rest of a long list arrives the same way.
  const filtreDiffere = useDeferredValue(filtre);
  const visibles = useMemo(() => filtrerMembres(membres, filtreDiffere), [membres, filtreDiffere]);
  const montrees = useDeferredValue(visibles, visibles.length > PREMIERES_LIGNES ? visibles.slice(0, PREMIERES_LIGNES) : visibles);
  return (
    <>
      <input
        type="search"
        className="filtre-membres"
        value={filtre}
        aria-label={t('espace:membres.filtrer')}
        placeholder={t('espace:membres.filtre')}
        onChange={(e) => setFiltre(e.target.value)}
      />
      <table className="table-espace">
        <thead>
          <tr>
            <th scope="col">{t('espace:membres.membre')}</th>
            <th scope="col">{t('espace:membres.role')}</th>
            <th scope="col">{t('espace:membres.creditsCeMois')}</th>
            <th scope="col">
              <span className="lecteur-seul">{t('espace:membres.actions')}</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {montrees.map((m, i) => (
            <LigneDeMembre key={m.id || i} t={t} langue={langue} membre={m} roleDeLUtilisateur={roleDeLUtilisateur} roles={roles} gerer={gerer} />
          ))}
        </tbody>
      </table>
    </>
  );
}

// ---- invitations ----

function dateDExpiration(langue: Langue, iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso.slice(0, 10);
  return formaterDate(langue, date, { dateStyle: 'medium' });
}

export function OngletInvitations({
  admin,
  roles,
  gerer,
}: {
  admin: EvenementParType['space_admin'];
  roles: readonly RolePersonnalise[];
  gerer: Gerer;
}) {
  const { t } = useTranslation();
  const langue = useLangue();
  const [texte, setTexte] = useState('');
  const [role, setRole] = useState('member');
  const [partager, setPartager] = useState(false);
  const { valides, invalides } = useMemo(() => lireAdresses(texte), [texte]);
  const invitations = liste(admin.invitations);
  const possible = valides.length > 0 && invalides.length === 0;

  const inviter = (e: FormEvent) => {
    e.preventDefault();
    if (!possible) return;
    gerer({ action: 'invite', emails: valides, role, share_credits: partager });
    setTexte('');
  };

  return (
    <>
      <form className="invitation-espace" onSubmit={inviter}>
        <label>
          <span>
            {t('espace:inviter.parCourriel')} <small>{t('espace:inviter.plusieurs')}</small>
          </span>
          <textarea rows={2} value={texte} placeholder={t('espace:inviter.exemple')} onChange={(e) => setTexte(e.target.value)} />
        </label>
        {invalides.length > 0 && (
          <p className="alertes" role="alert">
            {t('espace:inviter.invalide', { adresses: invalides.join(', ') })}
          </p>
        )}
        <div className="ligne-invitation">
          <SelectDeRole t={t} libelle={t('espace:inviter.roleDesInvites')} valeur={role} roleDeLUtilisateur={admin.role} roles={roles} changer={setRole} />
          {admin.perms.manage_billing && (
            <label className="case">
              <input type="checkbox" checked={partager} onChange={(e) => setPartager(e.target.checked)} />
              {t('espace:inviter.partagerMesCredits')}
            </label>
          )}
          <button type="submit" disabled={!possible}>
            {valides.length > 1 ? t('espace:inviter.inviterN', { count: valides.length }) : t('espace:inviter.inviter')}
          </button>
        </div>
        <p className="aide">{t('espace:inviter.aide')}</p>
      </form>
      {invitations.length === 0 ? (
        <p className="vide">{t('espace:invitations.aucune')}</p>
      ) : (
        <ul className="liste-espace">
          {invitations.map((inv, i) => {
            const id = chaine(inv, 'id');
            const expire = chaine(inv, 'expires_at');
            return (
              <li key={id || i}>
                <span>
                  <strong>{chaine(inv, 'email')}</strong> {libelleDeRole(t, chaine(inv, 'role'))}
                  {expire !== '' && <> · {t('espace:invitations.expire', { date: dateDExpiration(langue, expire) })}</>}
                </span>
                <span className="actions-ligne">
                  <button type="button" className="lien" onClick={() => gerer({ action: 'resend_invitation', invitation_id: id })}>
                    {t('espace:invitations.renvoyer')}
                  </button>
                  <ConfirmationEnLigne
                    annuler={t('commun:action.annuler')}
                    libelle={t('espace:invitations.revoquer')}
                    question={t('espace:invitations.revoquerQuestion')}
                    agir={() => gerer({ action: 'revoke_invitation', invitation_id: id })}
                  />
                </span>
              </li>
            );
          })}
        </ul>
      )}
    </>
  );
}

// ---- roles ----

interface Brouillon {
  id: string | null;
  nom: string;
  base: CodeBaseDeRole;
  permissions: Partial<Record<CleDePermission, CodeValeurDePermission>>;
  agents: string;
}

const VIDE: Brouillon = { id: null, nom: '', base: 'member', permissions: {}, agents: '' };

function brouillonDe(role: RolePersonnalise): Brouillon {
  const permissions: Brouillon['permissions'] = {};
  for (const p of PERMISSIONS_OFFERTES) {
    const v = role.permissions[p];
    if (v !== undefined) permissions[p] = v;
  }
  return { id: role.id, nom: role.nom, base: role.base, permissions, agents: role.agents.join(', ') };
}

function EditeurDeRole({ depart, gerer, fermer }: { depart: Brouillon; gerer: Gerer; fermer: () => void }) {
  const { t } = useTranslation();
  const [b, setB] = useState(depart);
  const enregistrer = (e: FormEvent) => {
    e.preventDefault();
    const nom = b.nom.trim();
    if (nom === '') return;
    // Only what was set leaves: an inherited permission is no setting.
    const permissions: Record<string, CodeValeurDePermission> = {};
    for (const p of PERMISSIONS_OFFERTES) {
      const v = b.permissions[p];
      if (v !== undefined && v !== 'inherit') permissions[p] = v;
    }
    const champs = { name: nom, base: b.base, permissions, agents: lireAgents(b.agents) };
    gerer(b.id !== null ? { action: 'update_role', role_id: b.id, ...champs } : { action: 'create_role', ...champs });
    fermer();
  };
  return (
    <form className="editeur-role" onSubmit={enregistrer}>
      <div className="grille">
        <label>
          {t('espace:roles.nom')}
          <input type="text" required maxLength={80} value={b.nom} onChange={(e) => setB({ ...b, nom: e.target.value })} />
        </label>
        <label>
          {t('espace:roles.roleDeBase')}
          <select value={b.base} onChange={(e) => setB({ ...b, base: e.target.value as CodeBaseDeRole })}>
            {BASES_DE_ROLE.map((r) => (
              <option key={r} value={r}>
                {libelleDeRole(t, r)}
              </option>
            ))}
          </select>
        </label>
      </div>
      <table className="grille-permissions" aria-label={t('espace:roles.permissionsDuRole')}>
        <thead>
          <tr>
            <th scope="col">{t('espace:roles.permission')}</th>
            <th scope="col">{t('espace:roles.reglage')}</th>
            <th scope="col">{t('espace:roles.effet')}</th>
          </tr>
        </thead>
        <tbody>
          {PERMISSIONS_OFFERTES.map((p) => {
            const etat = b.permissions[p] ?? 'inherit';
            const libelle = t(`espace:permission.${TEXTE_DE_PERMISSION[p]}.libelle`);
            const texteEtat = t(`espace:roles.etat.${etat}`);
            return (
              <tr key={p}>
                <th scope="row">
                  {libelle}
                  <small>{t(`espace:permission.${TEXTE_DE_PERMISSION[p]}.aide`)}</small>
                </th>
                <td>
                  <button
                    type="button"
                    className={`etat3 ${etat}`}
                    aria-label={t('espace:roles.changer', { permission: libelle, etat: texteEtat })}
                    onClick={() => setB({ ...b, permissions: { ...b.permissions, [p]: etatSuivant(etat) } })}
                  >
                    {texteEtat}
                  </button>
                </td>
                <td>{effetDePermission(b.base, p, etat) ? t('espace:roles.permis') : t('espace:roles.interdit')}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <label>
        <span>
          {t('espace:roles.agentsAutorises')} <small>{t('espace:roles.agentsAide')}</small>
        </span>
        <input type="text" value={b.agents} placeholder="memoire-technique, assistant" onChange={(e) => setB({ ...b, agents: e.target.value })} />
      </label>
      <div className="actions-ligne">
        <button type="submit" disabled={b.nom.trim() === ''}>
          {t('espace:roles.enregistrer')}
        </button>
        <button type="button" className="secondaire" onClick={fermer}>
          {t('commun:action.annuler')}
        </button>
      </div>
    </form>
  );
}

export function OngletRoles({ roles, gerer }: { roles: readonly RolePersonnalise[]; gerer: Gerer }) {
  const { t } = useTranslation();
  const [editeur, setEditeur] = useState<Brouillon | null>(null);
  return (
    <>
      <p className="aide">{t('espace:roles.aide')}</p>
      <ul className="liste-espace">
        {roles.map((r) => (
          <li key={r.id}>
            <span>
              <strong>{r.nom}</strong> {t('espace:roles.dApres', { role: libelleDeRole(t, r.base) })}
            </span>
            <span className="actions-ligne">
              <button type="button" className="lien" onClick={() => setEditeur(brouillonDe(r))}>
                {t('commun:action.modifier')}
              </button>
              <ConfirmationEnLigne
                annuler={t('commun:action.annuler')}
                libelle={t('commun:action.supprimer')}
                question={t('espace:roles.supprimerQuestion', { nom: r.nom })}
                agir={() => gerer({ action: 'delete_role', role_id: r.id })}
              />
            </span>
          </li>
        ))}
      </ul>
      {editeur === null ? (
        <button type="button" className="secondaire" onClick={() => setEditeur(VIDE)}>
          {t('espace:roles.creer')}
        </button>
      ) : (
        <EditeurDeRole key={editeur.id ?? ''} depart={editeur} gerer={gerer} fermer={() => setEditeur(null)} />
      )}
    </>
  );
}

// ---- credits ----

function ChampDePlafond({ membre, gerer }: { membre: Membre; gerer: Gerer }) {
  const { t } = useTranslation();
  const [texte, setTexte] = useState(() => texteDePlafond(membre.plafond));
  return (
    <input
      type="text"
      inputMode="decimal"
      value={texte}
      aria-label={t('espace:credits.plafondDe', { email: membre.email })}
      placeholder={t('espace:sansPlafond')}
      onChange={(e) => setTexte(e.target.value)}
      onBlur={() => {
        const lu = lireMontant(texte);
        if (!lu.valide || lu.centimes === membre.plafond) return;
        gerer({ action: 'set_member_cap', user_id: membre.id, credit_cap_cents: lu.centimes });
      }}
    />
  );
}

export function OngletCredits({
  admin,
  membres,
  gerer,
}: {
  admin: EvenementParType['space_admin'];
  membres: readonly Membre[];
  gerer: Gerer;
}) {
  const { t } = useTranslation();
  const langue = useLangue();
  const [budget, setBudget] = useState('');
  const lu = lireMontant(budget);
  const credits = admin.credits;
  const demandes = liste(admin.credit_requests);

  const enregistrer = (e: FormEvent) => {
    e.preventDefault();
    if (!lu.valide) return;
    gerer({ action: 'set_budget', budget_cents: lu.centimes });
    setBudget('');
  };

  return (
    <>
      <p>
        <TexteRiche
          cle="espace:credits.consommes"
          valeurs={{ montant: montant(t, langue, nombre(credits, 'used_cents') ?? 0), budget: montant(t, langue, nombre(credits, 'budget_cents')) }}
        />
      </p>
      <form className="budget-espace" onSubmit={enregistrer}>
        <label>
          {t('espace:credits.budgetMensuel')}
          <input type="text" inputMode="decimal" value={budget} onChange={(e) => setBudget(e.target.value)} />
        </label>
        <button type="submit" disabled={!lu.valide}>
          {t('commun:action.enregistrer')}
        </button>
      </form>
      <h2 className="intertitre-espace">{t('espace:credits.quiPaie')}</h2>
      <table className="table-espace">
        <thead>
          <tr>
            <th scope="col">{t('espace:membres.membre')}</th>
            <th scope="col">{t('espace:credits.paiement')}</th>
            <th scope="col">{t('espace:credits.plafondMensuel')}</th>
            <th scope="col">{t('espace:credits.consomme')}</th>
          </tr>
        </thead>
        <tbody>
          {membres.map((m, i) => (
            <tr key={m.id || i}>
              <td>{m.nom || m.email}</td>
              <td>
                <select
                  aria-label={t('espace:credits.paiementDe', { email: m.email })}
                  value={m.paiement}
                  onChange={(e) => gerer({ action: 'set_member_billing', user_id: m.id, billing: e.target.value as CodeFacturation })}
                >
                  <option value="space">{t('espace:credits.lEspacePaie')}</option>
                  <option value="own">{t('espace:credits.sesPropresCredits')}</option>
                </select>
              </td>
              <td>{m.paiement === 'space' ? <ChampDePlafond key={String(m.plafond)} membre={m} gerer={gerer} /> : '—'}</td>
              <td>{montant(t, langue, m.consomme)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <h2 className="intertitre-espace">{t('espace:credits.demandes')}</h2>
      {demandes.length === 0 ? (
        <p className="vide">{t('espace:credits.aucuneDemande')}</p>
      ) : (
        <ul className="liste-espace">
          {demandes.map((d, i) => {
            const id = chaine(d, 'id');
            const raison = chaine(d, 'reason');
            return (
              <li key={id || i}>
                <span>
                  <TexteRiche cle="espace:credits.demande" valeurs={{ email: chaine(d, 'email'), montant: montant(t, langue, nombre(d, 'amount_cents') ?? 0) }} />
                  {raison !== '' && ` — ${raison}`}
                </span>
                <span className="actions-ligne">
                  <button type="button" className="petit" onClick={() => gerer({ action: 'answer_credit_request', request_id: id, approve: true })}>
                    {t('espace:credits.accorder')}
                  </button>
                  <button type="button" className="lien" onClick={() => gerer({ action: 'answer_credit_request', request_id: id, approve: false })}>
                    {t('commun:action.refuser')}
                  </button>
                </span>
              </li>
            );
          })}
        </ul>
      )}
    </>
  );
}

// ---- a member without administration ----

export function CarteDeMembre({ admin, gerer }: { admin: EvenementParType['space_admin']; gerer: Gerer }) {
  const { t } = useTranslation();
  const langue = useLangue();
  const [texte, setTexte] = useState('');
  const lu = lireMontant(texte);
  const possible = lu.valide && lu.centimes !== null && lu.centimes > 0;
  const demander = (e: FormEvent) => {
    e.preventDefault();
    if (!lu.valide || lu.centimes === null || lu.centimes <= 0) return;
    gerer({ action: 'request_credits', amount_cents: lu.centimes });
    setTexte('');
  };
  return (
    <section className="carte-membre" aria-label={t('espace:membre.vosDroits')}>
      <p>
        <TexteRiche cle="espace:membre.votreRole" valeurs={{ role: libelleDeRole(t, admin.role) }} />{' '}
        {admin.perms.billing === 'space'
          ? t('espace:membre.lEspacePaie', { plafond: montant(t, langue, admin.perms.credit_cap_cents) })
          : t('espace:membre.vosCredits')}
      </p>
      <p className="aide">{t('espace:membre.aide')}</p>
      <form className="demande-credits" onSubmit={demander}>
        <label>
          {t('espace:membre.plusDeCredits')}
          <input type="text" inputMode="decimal" value={texte} onChange={(e) => setTexte(e.target.value)} />
        </label>
        <button type="submit" className="secondaire" disabled={!possible}>
          {t('espace:demanderLAcces')}
        </button>
      </form>
    </section>
  );
}
