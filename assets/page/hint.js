// A hint, once per browser, in the bar's title line: "?" lists the keys, and
// files and folders can be dropped on the page. It goes at the first click
// or after 8 s, and is not shown again; storage that fails shows it each time.
(()=>{
  const KEY='mp3-hint';
  try{if(localStorage.getItem(KEY))return}catch(e){}
  const hint=document.createElement('div');
  hint.id='barHint';
  hint.setAttribute('role','status');
  hint.textContent='Press ? for the keys · drop files or folders here';
  nowBar.appendChild(hint);
  let timer=0;
  const done=()=>{
    clearTimeout(timer);
    removeEventListener('pointerdown',done,true);
    hint.remove();
    try{localStorage.setItem(KEY,'1')}catch(e){}
  };
  addEventListener('pointerdown',done,true);
  timer=setTimeout(done,8000);
})();
