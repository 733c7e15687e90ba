// The network of a page's dedicated workers, which the page's own session does not show.

// What the page's workers receive for requests to `pathname`, from the browser's own record:
// each worker is held at its start until its network events are on. `bytes` adds up the encoded
// body bytes received, `ended` ('finished' or 'failed', with the browser's `failure` text) and
// `done` tell how the first such request ended.
export async function workerRequestBytes(page, pathname) {
  const cdp = await page.context().newCDPSession(page);
  let ended;
  const seen = { bytes: 0, ended: null, failure: null, done: new Promise((resolve) => { ended = resolve; }) };
  const asks = new Set();
  let asked = 0;
  const send = (sessionId, method) => cdp.send('Target.sendMessageToTarget',
    { sessionId, message: JSON.stringify({ id: ++asked, method, params: {} }) });
  cdp.on('Target.attachedToTarget', async ({ sessionId, targetInfo }) => {
    if (targetInfo.type !== 'worker') return;
    await send(sessionId, 'Network.enable');
    await send(sessionId, 'Runtime.runIfWaitingForDebugger');
  });
  cdp.on('Target.receivedMessageFromTarget', ({ message }) => {
    const { method, params } = JSON.parse(message);
    if (method === 'Network.requestWillBeSent' && new URL(params.request.url).pathname === pathname) {
      asks.add(params.requestId);
    } else if (method === 'Network.dataReceived' && asks.has(params.requestId)) {
      seen.bytes += params.encodedDataLength;
    } else if (method === 'Network.loadingFinished' && asks.has(params.requestId)) {
      seen.ended = 'finished';
      ended();
    } else if (method === 'Network.loadingFailed' && asks.has(params.requestId)) {
      seen.ended = 'failed';
      seen.failure = params.errorText;
      ended();
    }
  });
  await cdp.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: true, flatten: false });
  return seen;
}
