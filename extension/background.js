// Service worker: keeps a native port to the Zendrik host open and answers its requests.
importScripts('matcher.js', 'bridge.js');

const HOST = 'app.zendrik.bridge';
const bridge = ZendrikBridge.createBridge(chrome);
bridge.watchTabs();

let port = null;
let retryDelay = 1000;
let retryTimer = null;
let connectedAt = 0;

function scheduleConnect() {
  if (retryTimer !== null) return;
  retryTimer = setTimeout(() => {
    retryTimer = null;
    connect();
  }, retryDelay);
  retryDelay = Math.min(retryDelay * 2, 60000);
}

function connect() {
  if (port) return;
  try {
    port = chrome.runtime.connectNative(HOST);
  } catch (e) {
    port = null;
    scheduleConnect();
    return;
  }
  connectedAt = Date.now();
  port.onMessage.addListener(async (msg) => {
    const current = port;
    const reply = await bridge.handle(msg);
    if (reply && current) {
      try {
        current.postMessage(reply);
      } catch (e) {
        // The port closed while the reply was being made.
      }
    }
  });
  port.onDisconnect.addListener(() => {
    void chrome.runtime.lastError;
    port = null;
    // A port that lived a while was a working host: start the back-off again from the bottom.
    if (Date.now() - connectedAt > 10000) retryDelay = 1000;
    scheduleConnect();
  });
}

// The worker stops when idle and no port is open; the alarm brings it back to try again.
chrome.alarms.create('zendrik-reconnect', { periodInMinutes: 1 });
chrome.alarms.onAlarm.addListener(() => connect());
chrome.runtime.onStartup.addListener(() => connect());
chrome.runtime.onInstalled.addListener(() => connect());
connect();
