import '@fontsource-variable/outfit';
import './styles/jetons.css';
import './styles/base.css';
import './styles/chat.css';
import { apiDeLaCoquille, pontDeLaCoquille } from './pont/coquille';
import { adresseDuBanc, pontWebSocket } from './pont/websocket';
import { monter } from './racine';

// The shell's injected API always wins; the loopback socket serves only the
// end-to-end rig's own page.
const api = apiDeLaCoquille();
const banc = api ? null : adresseDuBanc(window.location);
const pont = api ? pontDeLaCoquille(api) : banc ? pontWebSocket(new WebSocket(banc)) : null;
if (!pont) throw new Error('pont de la coquille absent');
monter(pont);
