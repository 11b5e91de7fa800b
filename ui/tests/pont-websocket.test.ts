import { describe, expect, it } from 'vitest';
import { adresseDuBanc, PONT_FERME, pontWebSocket, type Prise } from '../src/pont/websocket';

/** A socket driven by hand: what the page sends, and what the rig answers. */
class PriseFactice implements Prise {
  readyState = 0;
  readonly envoyes: Array<{ id: number; commande: string; args: unknown }> = [];
  onopen: ((e: Event) => void) | null = null;
  onmessage: ((e: MessageEvent) => void) | null = null;
  onclose: ((e: CloseEvent) => void) | null = null;
  onerror: ((e: Event) => void) | null = null;
  send(texte: string) {
    if (this.readyState !== 1) throw new Error('envoi sur une prise fermée');
    this.envoyes.push(JSON.parse(texte));
  }
  close() {
    this.readyState = 3;
    this.onclose?.(new CloseEvent('close'));
  }
  ouvrir() {
    this.readyState = 1;
    this.onopen?.(new Event('open'));
  }
  recevoir(objet: unknown) {
    this.onmessage?.(new MessageEvent('message', { data: typeof objet === 'string' ? objet : JSON.stringify(objet) }));
  }
}

describe('pont WebSocket du banc', () => {
  it.each([
    ['http://127.0.0.1:4321/index.html?banc=1', 'ws://127.0.0.1:4321/pont'],
    ['http://127.0.0.1:4321/?x=2&banc=1', 'ws://127.0.0.1:4321/pont'],
    ['http://127.0.0.1:4321/index.html', null],
    ['http://127.0.0.1:4321/index.html?banc=0', null],
    ['http://localhost:4321/index.html?banc=1', null],
    ['https://127.0.0.1:4321/index.html?banc=1', null],
    ['orvalin://localhost/index.html?banc=1', null],
    ['http://exemple.fr/index.html?banc=1', null],
  ])("ne s'active que sur la page du banc : %s", (adresse, attendu) => {
    expect(adresseDuBanc(new URL(adresse))).toBe(attendu);
  });

  it("garde les appels faits avant l'ouverture et relie chaque réponse à son appel", async () => {
    const prise = new PriseFactice();
    const pont = pontWebSocket(prise);
    const etat = pont.invoquer('etat_runtime');
    const envoi = pont.invoquer('envoyer_commande', { commande: { type: 'get_account' } });
    expect(prise.envoyes).toEqual([]);
    prise.ouvrir();
    expect(prise.envoyes.map((e) => e.commande)).toEqual(['etat_runtime', 'envoyer_commande']);
    expect(prise.envoyes[1]!.args).toEqual({ commande: { type: 'get_account' } });
    const [idEtat, idEnvoi] = prise.envoyes.map((e) => e.id);
    // Answers come in any order.
    prise.recevoir({ id: idEnvoi, ok: true, valeur: 'desktop-1-0' });
    prise.recevoir({ id: idEtat, ok: false, erreur: 'coquille:runtime_demarrage' });
    await expect(envoi).resolves.toBe('desktop-1-0');
    await expect(etat).rejects.toBe('coquille:runtime_demarrage');
  });

  it('distribue les événements aux seuls écouteurs inscrits et ignore les messages illisibles', async () => {
    const prise = new PriseFactice();
    const pont = pontWebSocket(prise);
    prise.ouvrir();
    const perdus: string[] = [];
    const relances: unknown[] = [];
    const retirer = await pont.ecouter('runtime://perdu', (t) => perdus.push(t));
    await pont.ecouter('runtime://relance', (r) => relances.push(r));
    for (const illisible of ['pas du json', 'null', '[1]', { id: 'x', ok: true }, { id: 99, ok: true, valeur: 1 }])
      prise.recevoir(illisible);
    prise.recevoir({ evenement: 'runtime://perdu', charge: 'coquille:runtime_relance' });
    prise.recevoir({ evenement: 'runtime://relance', charge: { pid: 12 } });
    retirer();
    prise.recevoir({ evenement: 'runtime://perdu', charge: 'après retrait' });
    expect(perdus).toEqual(['coquille:runtime_relance']);
    expect(relances).toEqual([{ pid: 12 }]);
  });

  it("une demande de fermeture non annulée détruit la fenêtre, une annulée non", async () => {
    const prise = new PriseFactice();
    const pont = pontWebSocket(prise);
    prise.ouvrir();
    prise.recevoir({ evenement: 'fenetre://fermeture-demandee', charge: null });
    expect(prise.envoyes.map((e) => e.commande)).toEqual(['plugin:window|destroy']);
    await pont.ecouter('fenetre://fermeture-demandee', (_p, e) => e.preventDefault());
    prise.recevoir({ evenement: 'fenetre://fermeture-demandee', charge: null });
    expect(prise.envoyes).toHaveLength(1);
  });

  it('rejette les appels en cours et les suivants quand la prise se ferme', async () => {
    const prise = new PriseFactice();
    const pont = pontWebSocket(prise);
    const enFile = pont.invoquer('maj_etat');
    prise.ouvrir();
    const enCours = pont.invoquer('etat_runtime');
    prise.close();
    await expect(enFile).rejects.toBe(PONT_FERME);
    await expect(enCours).rejects.toBe(PONT_FERME);
    await expect(pont.invoquer('maj_etat')).rejects.toBe(PONT_FERME);
  });
});
