import { web } from './page.js';
  // ---------------------------------------------------------------- links and sharing
  // With "noopener" window.open gives no handle back, so there is nothing to check after.
  web.openUrl = function (url) {
    window.open(url, '_blank', 'noopener');
  };

  const notice = document.getElementById('notice');
  let noticeTimer = 0;
  function showNotice(text, button) {
    if (!notice) return;
    notice.textContent = '';
    if (text) {
      const line = document.createElement('span');
      line.textContent = text;
      notice.appendChild(line);
    }
    if (button) notice.appendChild(button);
    notice.classList.add('shown');
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => notice.classList.remove('shown'), button ? 8000 : 2500);
  }

  function hasActivation() {
    const ua = navigator.userActivation;
    return ua ? ua.isActive : performance.now() - lastGestureMs < 1000;
  }
  let lastGestureMs = -1e9;
  for (const t of ['pointerup', 'keydown', 'click'])
    window.addEventListener(t, () => { lastGestureMs = performance.now(); }, true);

  function download(file) {
    const a = document.createElement('a');
    const href = URL.createObjectURL(file);
    a.href = href;
    a.download = file.name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(href), 30000);
  }

  // Returns what was done, for the game to tell the player in its own words: 'sheet' when the
  // system's share sheet took over, else 'copied' and 'saved' for what the page did instead.
  web.share = function (text, url, name, png) {
    const file = png && png.length ? new File([png], name || 'screenshot.png', { type: 'image/png' }) : null;
    const data = { text, url };
    if (file) data.files = [file];
    const sheet = navigator.share && navigator.canShare && file && navigator.canShare({ files: [file] });
    if (sheet) {
      const go = () => navigator.share(data).catch((e) => {
        if (e && e.name !== 'AbortError') web.log('Share failed: ' + e.name);
      });
      if (hasActivation()) {
        go();
      } else {
        // The touch's activation has run out: one more tap on our own button starts the
        // sheet inside its own click, which browsers accept.
        const b = document.createElement('button');
        b.textContent = '共有する / Share';
        b.addEventListener('click', () => { notice.classList.remove('shown'); go(); });
        showNotice('', b);
      }
      return 'sheet';
    }
    const line = [text, url].filter(Boolean).join(' ');
    const did = [];
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(line).catch(() => {});
      did.push('copied');
    }
    if (file) {
      download(file);
      did.push('saved');
    }
    return did.join(' ');
  };

