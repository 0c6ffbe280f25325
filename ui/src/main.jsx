import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@fontsource/pixelify-sans/400.css';
import './styles.css';
import { insideHost } from './host.js';
import { exampleItems } from './preview.js';
import MainView from './MainView.jsx';
import QuickPasteView from './QuickPasteView.jsx';
import FloatingToolbarView from './FloatingToolbarView.jsx';
import { followWindowActivity } from './windowActivity.js';
import { followHeldKeys } from './heldKeys.js';

const view = new URLSearchParams(window.location.search).get('view');
document.body.classList.toggle('floating-view', view === 'floating');
document.documentElement.classList.toggle('browser-preview', !insideHost);
followWindowActivity();
followHeldKeys();

let page;
if (view === 'launcher') page = <QuickPasteView exampleItems={exampleItems} />;
else if (view === 'floating') page = <FloatingToolbarView />;
else page = <MainView />;

createRoot(document.getElementById('root')).render(<StrictMode>{page}</StrictMode>);
