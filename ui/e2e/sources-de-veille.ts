/**
 * The tender watch's official sources for the rig: one HTTPS site on 127.0.0.1
 * answering for BOAMP, TED and APProch in their recorded shapes, its
 * certificate signed by an authority made at start with the openssl command,
 * and the runtime's test seam that sends those names there (the authority's
 * PEM file, "host:443" → "127.0.0.1:port", an empty platform table). Nothing
 * else is served and no platform host is allowed: with the seam, the runtime's
 * watch reaches nothing but this site.
 */
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:https';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/** The names the watch's transport knows its three official endpoints by. */
const HOTES = ['boamp-datadila.opendatasoft.com', 'api.ted.europa.eu', 'data.economie.gouv.fr'];
const CHEMIN_BOAMP = '/api/explore/v2.1/catalog/datasets/boamp/records';
const CHEMIN_TED = '/v3/notices/search';
const CHEMIN_APPROCH = '/api/explore/v2.1/catalog/datasets/projets-dachats-publics/records';

/** A BOAMP record as the dataset's API gives it, `donnees` being eForms-like JSON held in a string. */
export interface AvisBoamp {
  idweb: string;
  objet: string;
  departement: string;
  acheteur: string;
  /** Days from today (local date) to the deadline; publication two days ago. */
  dans: number;
  cpv: string;
  montant?: number;
}

/** A request the site received: its host, method, path and query. */
export interface RequeteRecue {
  hote: string;
  methode: string;
  chemin: string;
  parametres: Record<string, string>;
}

function jourLocal(decalage: number): string {
  const d = new Date();
  d.setDate(d.getDate() + decalage);
  const deux = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${deux(d.getMonth() + 1)}-${deux(d.getDate())}`;
}

function enregistrement(a: AvisBoamp): Record<string, unknown> {
  const initial: Record<string, unknown> = { natureMarche: { classPrincipale: a.cpv } };
  if (a.montant !== undefined) initial.estimationValeur = { valeur: String(a.montant) };
  return {
    idweb: a.idweb,
    objet: a.objet,
    code_departement: [a.departement],
    dateparution: jourLocal(-2),
    datelimitereponse: jourLocal(a.dans),
    nature: 'APPEL_OFFRE',
    etat: 'INITIAL',
    annonce_lie: null,
    contractfolderid: '',
    nomacheteur: a.acheteur,
    donnees: JSON.stringify({ FNSimple: { initial } }),
    url_avis: `https://www.boamp.fr/avis/detail/${a.idweb}`,
    type_marche: ['TRAVAUX'],
  };
}

/** A test authority and a certificate for the official names, made by the openssl command. */
function certificats(dossier: string): { autorite: string; cle: Buffer; certificat: Buffer } {
  const ossl = (...args: string[]) => execFileSync('openssl', args, { cwd: dossier, stdio: ['ignore', 'ignore', 'pipe'] });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  ossl('req', '-x509', ...ec, '-keyout', 'autorite.key', '-out', 'autorite.pem', '-days', '2', '-subj', "/CN=Autorite d'essai de la veille",
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  ossl('req', ...ec, '-keyout', 'site.key', '-out', 'site.csr', '-subj', '/CN=sources de la veille');
  writeFileSync(
    join(dossier, 'site.ext'),
    `basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=${HOTES.map((h) => `DNS:${h}`).join(',')}\n`,
  );
  ossl('x509', '-req', '-in', 'site.csr', '-CA', 'autorite.pem', '-CAkey', 'autorite.key', '-CAcreateserial', '-out', 'site.pem',
    '-days', '2', '-extfile', 'site.ext');
  return { autorite: join(dossier, 'autorite.pem'), cle: readFileSync(join(dossier, 'site.key')), certificat: readFileSync(join(dossier, 'site.pem')) };
}

export class SourcesDeVeille {
  private constructor(
    /** Every request received, in order. */
    readonly requetes: RequeteRecue[],
    private readonly serveur: Server,
    private readonly dossier: string,
    /** The path of the seam's JSON file, for `ORVALIN_VEILLE_D_ESSAI`. */
    readonly seam: string,
  ) {}

  /**
   * Starts the site. `boamp(departements)` gives the calls for tenders BOAMP holds for the departments
   * of a query; TED holds none; APProch answers 503.
   */
  static async lancer(boamp: (departements: string[]) => AvisBoamp[]): Promise<SourcesDeVeille> {
    const dossier = mkdtempSync(join(tmpdir(), 'orvalin-sources-veille-'));
    const { autorite, cle, certificat } = certificats(dossier);
    const requetes: RequeteRecue[] = [];
    const serveur = createServer({ key: cle, cert: certificat }, (req, res) => {
      const adresse = new URL(req.url ?? '/', 'https://site');
      const parametres = Object.fromEntries(adresse.searchParams);
      requetes.push({ hote: (req.headers.host ?? '').replace(/:\d+$/, ''), methode: req.method ?? '', chemin: adresse.pathname, parametres });
      const json = (statut: number, corps: unknown) => {
        res.writeHead(statut, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(corps));
      };
      req.resume();
      req.on('end', () => {
        if (adresse.pathname === CHEMIN_BOAMP) {
          const where = parametres.where ?? '';
          // Calls for tenders only: no correction notice in these series.
          const trouves =
            where.includes('APPEL_OFFRE') && parametres.offset === '0'
              ? boamp([...where.matchAll(/"([0-9][0-9AB]{1,2})"/g)].map((m) => m[1]!)).map(enregistrement)
              : [];
          json(200, { total_count: trouves.length, results: trouves });
        } else if (adresse.pathname === CHEMIN_TED && req.method === 'POST') {
          json(200, { notices: [], totalNoticeCount: 0 });
        } else if (adresse.pathname === CHEMIN_APPROCH) {
          json(503, { error: 'service indisponible' });
        } else json(404, { error: 'inconnu' });
      });
    });
    await new Promise<void>((resoudre, rejeter) => {
      serveur.once('error', rejeter);
      serveur.listen(0, '127.0.0.1', () => resoudre());
    });
    const port = (serveur.address() as AddressInfo).port;
    const plateformes = join(dossier, 'plateformes.json');
    writeFileSync(plateformes, JSON.stringify({ bannis: [], atexo: [], safetender: [] }));
    const seam = join(dossier, 'veille-d-essai.json');
    writeFileSync(
      seam,
      JSON.stringify({ autorite, plateformes, correspondances: Object.fromEntries(HOTES.map((h) => [`${h}:443`, `127.0.0.1:${port}`])) }),
    );
    return new SourcesDeVeille(requetes, serveur, dossier, seam);
  }

  async arreter(): Promise<void> {
    this.serveur.closeAllConnections();
    await new Promise<void>((resoudre) => this.serveur.close(() => resoudre()));
    rmSync(this.dossier, { recursive: true, force: true });
  }
}
