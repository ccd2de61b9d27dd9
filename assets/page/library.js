// The listener's own library, only when the address carries "music": a panel
// below the others with a search field, a sort, the count of tracks shown and
// a virtual list of the index the launcher serves. Without the key it makes
// no request and no element. A started track plays on through the queue of
// what was shown when it started: the page's queue (bar.js) walks it.
(()=>{
  if(!q.has('music'))return;
  const M=libraryModel,ROW=34,MARGIN=10,SORT_LABELS={artist:'Artist, album, track',title:'Title',added:'Date added'};
  const el=(tag,props,...kids)=>{const e=Object.assign(document.createElement(tag),props);e.append(...kids);return e};
  const search=el('input',{type:'search',id:'libSearch',placeholder:'Search title, artist, album or path',autocomplete:'off'});
  search.setAttribute('aria-label','Search the library');
  const sortBy=el('select',{id:'libSort'},...M.SORT_NAMES.map(n=>el('option',{value:n,textContent:SORT_LABELS[n]})));
  const count=el('span',{id:'libCount'});
  count.setAttribute('role','status');
  const space=el('div',{className:'libspace'});
  const list=el('div',{id:'libList',tabIndex:0},space);
  list.setAttribute('role','listbox');
  list.setAttribute('aria-label','Tracks');
  const panel=el('section',{className:'panel',id:'sec-lib'},el('h2',{textContent:'Library'}),
    el('div',{className:'libbar'},search,el('label',{},'Sort ',sortBy),count),list);
  $('main').appendChild(panel);
  // The search text and the sort, kept per page path like the settings.
  try{
    const kept=localStorage.getItem('mp3-libSearch:'+location.pathname),by=localStorage.getItem('mp3-libSort:'+location.pathname);
    if(kept!==null)search.value=kept;
    if(M.SORT_NAMES.includes(by))sortBy.value=by;
  }catch(e){}

  // The index as last read, its search keys, the order of the chosen sort and
  // the tracks shown (indices into `tracks`), and the row the keys move.
  let tracks=[],keys=[],order=[],shown=[],complete=false,failed=false,cursor=0;
  // The tracks shown when a library track was started, the playing one and
  // the address it plays from.
  let started=[],playingTrack=null,playingUrl='';
  const urlOf=t=>new URL('/music/track/'+encodeURIComponent(t.id),location.href).href;
  const coverOf=t=>new URL('/music/cover/'+encodeURIComponent(t.id),location.href).href;
  // The art box shows a playing track's cover over its gradient, and its
  // glyph again when there is none or another source plays.
  const art=$('.art'),glyph=art.textContent;
  function showCover(t){
    if(t&&t.cover){
      art.textContent='';
      art.style.backgroundImage='url("'+coverOf(t)+'")';
      art.style.backgroundSize='cover';
      art.style.backgroundPosition='center';
    }else{
      art.textContent=glyph;
      for(const p of ['background-image','background-size','background-position'])art.style.removeProperty(p);
      if(!art.getAttribute('style'))art.removeAttribute('style');
    }
  }
  // The tags, and the cover as artwork, for the system's media controls.
  function tellTrack(t){
    if(!session||typeof MediaMetadata!=='function')return;
    try{
      session.metadata=new MediaMetadata({title:t.title||t.path,artist:t.artist||'',album:t.album||'Ferrovane',
        artwork:t.cover?[{src:coverOf(t)}]:[]});
    }catch(e){}
  }
  const playingId=()=>playingTrack&&playingUrl&&audio.src===playingUrl?playingTrack.id:null;

  const fmt=n=>n.toLocaleString('en');
  const mmss=s=>typeof s==='number'&&Number.isFinite(s)?Math.floor(s/60)+':'+String(Math.floor(s%60)).padStart(2,'0'):'';
  function tellCount(){
    const all=tracks.length,n=shown.length;
    count.textContent=failed?'The library could not be loaded.'
      :!complete?'Scanning: '+fmt(all)+(all===1?' track':' tracks')+' found so far'
      :(n===all?fmt(all):fmt(n)+' of '+fmt(all))+(all===1?' track':' tracks');
  }
  // Only the rows in view and a margin each side are in the document. A row
  // keeps its element while it stays in that range, and its texts while it
  // shows the same track, so that a scroll or a keystroke changes only the
  // rows that show something else (the rest are neither laid out nor painted
  // again).
  let drawn=0,byRow=new Map();
  const shownIn=new WeakMap();
  const setAttr=(e,name,value)=>{if(e.getAttribute(name)!==value)e.setAttribute(name,value)};
  const mark=(e,name,on)=>{if(e.classList.contains(name)!==on)e.classList.toggle(name,on)};
  function newRow(i){
    const row=el('div',{className:'librow',id:'lib-r'+i},el('span',{className:'t'}),el('span',{className:'m'}),el('span',{className:'d'}));
    row.style.top=i*ROW+'px';
    row.dataset.row=i;
    row.setAttribute('role','option');
    row.setAttribute('aria-posinset',i+1);
    return row;
  }
  function render(){
    drawn=0;
    const onId=playingId();
    const r=M.rows({scrollTop:list.scrollTop,rowHeight:ROW,viewport:list.clientHeight,margin:MARGIN,count:shown.length});
    space.style.height=r.height+'px';
    for(const [i,row] of byRow)if(i<r.first||i>=r.end)row.remove();
    // From the last row up, so that a new row goes in before the next one
    // and the document keeps the list's order.
    const rows=new Map();
    let next=null;
    for(let i=r.end-1;i>=r.first;i--){
      const t=tracks[shown[i]];
      let row=byRow.get(i);
      if(!row)space.insertBefore(row=newRow(i),next);
      if(shownIn.get(row)!==t){
        shownIn.set(row,t);
        const [title,meta,time]=row.children;
        title.textContent=t.title||t.path;
        meta.textContent=[t.artist,t.album].filter(Boolean).join(' · ');
        time.textContent=mmss(t.duration);
        row.title=t.path;
      }
      setAttr(row,'aria-setsize',String(shown.length));
      setAttr(row,'aria-selected',i===cursor?'true':'false');
      mark(row,'cur',i===cursor);
      const on=t.id===onId;
      mark(row,'on',on);
      if(on)setAttr(row,'aria-current','true');
      else row.removeAttribute('aria-current');
      rows.set(i,row);
      next=row;
    }
    byRow=rows;
    // Only a row in the document can be named as the active one.
    if(cursor>=r.first&&cursor<r.end)list.setAttribute('aria-activedescendant','lib-r'+cursor);
    else list.removeAttribute('aria-activedescendant');
    tellCount();
  }
  const later=()=>{if(!drawn)drawn=requestAnimationFrame(render)};
  function refilter(){
    shown=M.filter(order,keys,search.value);
    cursor=Math.min(cursor,Math.max(shown.length-1,0));
    render();
  }
  function resort(){order=M.sort(tracks,sortBy.value);refilter()}
  search.oninput=()=>{cursor=0;list.scrollTop=0;refilter();remember('libSearch',search.value)};
  sortBy.onchange=()=>{cursor=0;list.scrollTop=0;resort();remember('libSort',sortBy.value)};
  list.addEventListener('scroll',later,{passive:true});
  if(typeof ResizeObserver==='function')new ResizeObserver(later).observe(list);

  function moveTo(i){
    if(!shown.length)return;
    cursor=Math.max(0,Math.min(shown.length-1,i));
    list.scrollTop=M.reveal(cursor,{scrollTop:list.scrollTop,rowHeight:ROW,viewport:list.clientHeight});
    render();
  }
  // A library track plays through the page's one audio element; no entry of
  // the playlist is current meanwhile, so its own auto-advance stays out.
  function play(t,{resume=false}={}){
    for(const e of entries())e.classList.remove('on');
    ensureCtx();
    quiet(ctx.resume());
    waiting=null;
    // The listener's own files have no mirror copy.
    audio.onerror=null;
    delete audio.dataset.fb;
    if(location.protocol.startsWith('http'))audio.crossOrigin='anonymous';
    else audio.removeAttribute('crossorigin');
    playingTrack=t;
    playingUrl=urlOf(t);
    audio.src=playingUrl;
    releaseFile();
    // As a playlist entry's start: the loop stays only when one track repeats.
    audio.loop=queue.repeatsOne();
    $('#track').textContent=(t.title||t.path)+(t.artist?' — '+t.artist:'');
    now={file:t.path,title:t.title||t.path,artist:t.artist};
    tellTrack(t);
    showCover(t);
    remember('libTrack',t.id);
    if(!resume)start();
    render();
  }
  // The page's queue walks the tracks as shown when the row was started,
  // whatever the view shows afterwards.
  const libraryQueue={
    items:()=>started,
    current:()=>playingId()===null?-1:started.indexOf(playingTrack),
    play,
    // The playing row comes into view when the view holds it.
    show:t=>{const i=shown.findIndex(k=>tracks[k].id===t.id);if(i>=0)moveTo(i)},
  };
  function playRow(i){
    if(i<0||i>=shown.length)return;
    cursor=i;
    started=shown.map(k=>tracks[k]);
    play(started[i]);
    queue.use(libraryQueue);
  }
  // Another source (an entry, a chosen or dropped file) unmarks the row,
  // gives the queue back to the playlist and is what a reload starts from.
  const forget=()=>{try{for(const k of ['libTrack','libAt'])localStorage.removeItem('mp3-'+k+':'+location.pathname)}catch(e){}};
  audio.addEventListener('loadstart',()=>{
    if(playingUrl&&audio.src!==playingUrl){playingUrl='';playingTrack=null;started=[];queue.use();showCover(null);forget();render()}
  });
  // The position, at most once a second and when the page goes.
  // `restoring`: a resumed track's kept position is not yet applied.
  let keptAt=-1,restoring=false;
  const keepAt=force=>{
    if(playingId()===null||restoring)return;
    const at=audio.currentTime;
    if(force||Math.abs(at-keptAt)>=1){keptAt=at;remember('libAt',String(at))}
  };
  audio.addEventListener('timeupdate',()=>keepAt(false));
  for(const e of ['pause','seeked'])audio.addEventListener(e,()=>keepAt(true));
  // Another source chosen just before the page goes may not have begun to
  // load yet: it is still what a reload starts from.
  addEventListener('pagehide',()=>{if(playingUrl&&audio.src!==playingUrl)forget();else keepAt(true)});
  // After a reload: the last library track, paused where it was, with the
  // queue of the view as it now is; nothing when something else plays.
  let resumed=false;
  function resume(){
    if(resumed)return;
    let id=null,at=0;
    try{id=localStorage.getItem('mp3-libTrack:'+location.pathname);at=Number(localStorage.getItem('mp3-libAt:'+location.pathname))}catch(e){}
    const i=id===null?-1:shown.findIndex(k=>tracks[k].id===id);
    if(i<0)return;
    resumed=true;
    if(audio.src)return;
    started=shown.map(k=>tracks[k]);
    cursor=i;
    play(started[i],{resume:true});
    if(Number.isFinite(at)&&at>0){
      restoring=true;
      audio.addEventListener('loadedmetadata',()=>{restoring=false;if(playingId()===id)audio.currentTime=at},{once:true});
    }
    queue.use(libraryQueue);
    moveTo(i);
  }
  list.onclick=e=>{const row=e.target.closest('.librow');if(row)playRow(Number(row.dataset.row))};
  const PAGE=()=>Math.max(1,Math.floor(list.clientHeight/ROW)-1);
  const LIST_KEYS={ArrowDown:()=>moveTo(cursor+1),ArrowUp:()=>moveTo(cursor-1),Home:()=>moveTo(0),End:()=>moveTo(shown.length-1),
    PageDown:()=>moveTo(cursor+PAGE()),PageUp:()=>moveTo(cursor-PAGE()),Enter:()=>playRow(cursor)};
  // Taken here, before the page's own keys (which leave a handled key alone).
  list.addEventListener('keydown',e=>{
    const act=LIST_KEYS[e.key];
    if(!act||e.ctrlKey||e.altKey||e.metaKey||e.shiftKey)return;
    act();
    e.preventDefault();
  });
  search.addEventListener('keydown',e=>{
    if(e.key==='ArrowDown'&&shown.length){list.focus();moveTo(cursor);e.preventDefault()}
  });

  // The index; while the launcher's first scan runs, read again each second.
  function load(){
    fetch('/music/index.json',{cache:'no-store'}).then(r=>{if(!r.ok)throw new Error(r.status);return r.json()}).then(index=>{
      if(!index||!Array.isArray(index.tracks))throw new Error('no tracks');
      const at=shown.length?tracks[shown[cursor]].id:null;
      tracks=index.tracks;
      complete=index.complete!==false;
      keys=M.prepare(tracks);
      order=M.sort(tracks,sortBy.value);
      shown=M.filter(order,keys,search.value);
      // The row the keys were on stays theirs as the list fills in.
      const kept=at===null?-1:shown.findIndex(k=>tracks[k].id===at);
      cursor=kept>=0?kept:0;
      render();
      resume();
      if(!complete)setTimeout(load,1000);
    }).catch(()=>{failed=true;tellCount()});
  }
  tellCount();
  load();
  // For the tests: what the panel holds and plays.
  window.mp3Library={
    state:()=>({tracks:tracks.length,shown:shown.length,complete,cursor,
      playing:playingId(),queue:started.map(t=>t.id)}),
  };
})();
