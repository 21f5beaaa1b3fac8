import { web } from './page.js';
  // ---------------------------------------------------------------- device facts
  web.device = function () {
    const ua = navigator.userAgent || '';
    const ios = /iPhone|iPad|iPod/.test(ua) || (/Macintosh/.test(ua) && navigator.maxTouchPoints > 1);
    const android = /Android/i.test(ua);
    let model = 'Browser';
    if (android) {
      const m = /Android[^;)]*;\s*([^;)]+?)(?:\s+Build\/[^;)]*)?[;)]/.exec(ua);
      model = m && m[1] && m[1] !== 'K' ? m[1].trim() : 'Android';
    } else if (ios) {
      model = /iPad/.test(ua) || /Macintosh/.test(ua) ? 'iPad' : /iPod/.test(ua) ? 'iPod' : 'iPhone';
    }
    const lang = (navigator.language || 'en').toLowerCase().split('-')[0];
    return JSON.stringify({ platform: ios ? 'ios' : android ? 'android' : 'other', model, language: lang });
  };

