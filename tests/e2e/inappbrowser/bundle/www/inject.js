window.injectedFile = (window.injectedFile || 0) + 1;
