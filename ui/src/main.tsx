import '@fontsource-variable/outfit';
import './styles/jetons.css';
import './styles/base.css';
import { apiDeLaCoquille, pontDeLaCoquille } from './pont/coquille';
import { monter } from './racine';

const api = apiDeLaCoquille();
if (!api) throw new Error('pont de la coquille absent');
monter(pontDeLaCoquille(api));
